/*
 * Drives the console's windows from within the test process: it swaps the program's dialog
 * handlers for recording ones, polls for modal windows with timers, and sends mouse, key and
 * input-method events to the widgets. Each recorder installs its handler when built and puts the
 * former one back when destroyed, so recorders of one kind must end in the reverse order of their
 * making. The fixture makes the folder, the recorders, the application object and then the window,
 * and releases them in the opposite order. File images come from the shared builder as bytes and
 * are copied to and from the fixed-size records.
 */
#include "console_support.h"

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "link/portsettings.h"
#include "res/resource.h"
#include "script/gbktext.h"
#include "tests/support/fileimage.h"

MessageLog::MessageLog()
{
    // The handler holds this object's address, so the log must stay where it was built for as long
    // as it is installed. It does not pass the request on to the former handler.
    m_previous = SetMessageBoxHandler([this](const MessageBoxRequest& r) { m_shown.push_back(r); });
}

MessageLog::~MessageLog()
{
    SetMessageBoxHandler(std::move(m_previous));
}

QStringList MessageLog::Texts() const
{
    QStringList texts;
    for (const auto& m : m_shown)
        texts << m.text;
    return texts;
}

FileDialogScript::FileDialogScript()
{
    m_previous = SetFileDialogHandler([this](const FileDialogRequest& r) -> std::optional<QString> {
        // Recorded before the queue is looked at, so Requests() also holds a dialog that had no
        // answer.
        m_requests.push_back(r);
        if (m_answers.empty()) {
            ADD_FAILURE() << "a file dialog opened with no answer queued";
            return std::nullopt;
        }
        // Two kinds of nothing are kept apart here: an empty queue is a failure, while a queued
        // nullopt is a wanted cancel.
        std::optional<QString> answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
}

FileDialogScript::~FileDialogScript()
{
    EXPECT_TRUE(m_answers.empty()) << "answers left for file dialogs that never opened";
    SetFileDialogHandler(std::move(m_previous));
}

QuestionScript::QuestionScript()
{
    m_previous = SetQuestionHandler([this](const QuestionRequest& r) {
        m_asked.push_back(r);
        if (m_answers.empty()) {
            ADD_FAILURE() << "a question was asked with no answer queued: " << r.text.toStdString();
            return r.defaultButton;
        }
        const QString answer = m_answers.front();
        m_answers.pop_front();
        // The caller expects a button's position, not its text: of the buttons 是 and 否, the answer
        // 否 gives 1. A text that is not among them gives -1, which fails the test and falls back
        // to the default button, so the code that asked still gets a choice it offered.
        const int index = static_cast<int>(r.buttons.indexOf(answer));
        EXPECT_GE(index, 0) << "no button " << answer.toStdString();
        return index < 0 ? r.defaultButton : index;
    });
}

QuestionScript::~QuestionScript()
{
    EXPECT_TRUE(m_answers.empty()) << "answers left for questions that were never asked";
    SetQuestionHandler(std::move(m_previous));
}

TemporaryFolder::TemporaryFolder() : m_previous(QDir::currentPath())
{
    EXPECT_TRUE(m_dir.isValid());
    QDir::setCurrent(m_dir.path());
}

TemporaryFolder::~TemporaryFolder()
{
    // Runs before the members are destroyed, so the process has left the folder by the time
    // QTemporaryDir removes it.
    QDir::setCurrent(m_previous);
}

QString TemporaryFolder::Path(const QString& name) const
{
    return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
}

namespace {

// Returns at once and looks again every 5 ms from a timer. A modal loop blocks the code that
// opened it but still delivers timer events, so the watch must be set before the step that opens
// the window. The timer has no parent and deletes itself on either outcome.
void WatchFor(std::function<QWidget*()> find, std::function<void(QWidget*)> action, const char* what)
{
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (QWidget* w = find()) {
            // Stopped before the action runs: an action that enters an event loop of its own would
            // otherwise let the timer fire again and act twice on the same window.
            timer->stop();
            timer->deleteLater();
            action(w);
        } else if (clock->elapsed() > 5000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no " << what << " opened";
        }
    });
    timer->start(5);
}

}  // namespace

void OnNextModal(std::function<void(QWidget*)> action, const QWidget* besides)
{
    WatchFor(
        [besides]() -> QWidget* {
            // With `besides` set to a dialog already open, the watch passes over it and waits for
            // one opened on top of it.
            QWidget* m = QApplication::activeModalWidget();
            return m && m != besides && m->isVisible() ? m : nullptr;
        },
        std::move(action), "modal dialog");
}

void OnNextPopup(std::function<void(QWidget*)> action)
{
    WatchFor(
        []() -> QWidget* {
            QWidget* p = QApplication::activePopupWidget();
            return p && p->isVisible() ? p : nullptr;
        },
        std::move(action), "popup menu");
}

QString MenuItemText(const QAction* action)
{
    if (action->isSeparator())
        return QStringLiteral("-");
    // The portable form spells the keys the same in every locale, so 撤销 with its shortcut reads
    // "撤销\tCtrl+Z" on any machine.
    const QKeySequence keys = action->shortcut();
    return keys.isEmpty() ? action->text()
                          : action->text() + QLatin1Char('\t') + keys.toString(QKeySequence::PortableText);
}

QStringList StartWindowMenu()
{
    // Compared as a whole with MenuTexts, so order, separators and spelling all count. The 关于
    // entry ends in three full stops where the others use the single character …, and it keeps its
    // & because the action's text still contains it.
    return {U("关闭\tEsc"),
            QStringLiteral("-"),
            U("关于 Korvala(&A)...\tCtrl+Shift+A"),
            U("串口设置…\tCtrl+Shift+P"),
            U("路线预览…\tCtrl+R"),
            U("驾驶…\tCtrl+D"),
            U("连接检查\tCtrl+L"),
            U("车型…\tCtrl+Shift+M"),
            U("标定…\tCtrl+K"),
            U("路线规划…\tCtrl+P"),
            U("车队…\tCtrl+Shift+F"),
            QStringLiteral("-"),
            U("撤销\tCtrl+Z"),  // undo and redo name no step while there is none
            U("重做\tCtrl+Shift+Z"),
            U("程序总览…\tCtrl+E"),
            U("导入文本…\tCtrl+I"),
            U("导出文本…\tCtrl+T"),
            U("导出讲义…\tCtrl+Shift+T"),
            QStringLiteral("-"),
            U("帮助（用户手册）…\tF1"),
            QStringLiteral("-"),
            U("中止\tF12")};
}

QStringList MenuTexts(QWidget* popup)
{
    QStringList texts;
    for (const QAction* a : static_cast<QMenu*>(popup)->actions())
        texts << MenuItemText(a);
    return texts;
}

void ChooseMenuItem(QWidget* popup, const QString& text)
{
    auto* menu = static_cast<QMenu*>(popup);
    for (QAction* a : menu->actions())
        if (MenuItemText(a) == text) {
            // A click at the item's place goes through the menu's own mouse handling, where
            // triggering the action directly would leave the menu open. The first item with the
            // text wins.
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
            return;
        }
    ADD_FAILURE() << "no menu item " << text.toStdString();
    // A menu run by exec() would otherwise hold the test in its loop after the failure.
    menu->close();
}

void Click(QWidget* widget)
{
    // A null widget ends only this helper: the failure is recorded and the caller goes on.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

QWidget* FocusedControl(QWidget* window)
{
    QWidget* w = window->focusWidget();
    // The edit field is a child of its combo box, and it is the combo box that carries the control
    // id.
    if (w && qobject_cast<QComboBox*>(w->parentWidget()))
        return w->parentWidget();
    return w;
}

int IdOf(const QWidget* widget)
{
    bool ok = false;
    // Controls carry their id as a decimal object name. A null widget and a name that is no number
    // both give 0.
    const int id = widget ? widget->objectName().toInt(&ok) : 0;
    return ok ? id : 0;
}

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a test that expects content should check the
    // size or the bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Gbk(const GbkString& bytes)
{
    return FromGbk(bytes);
}

namespace {

QByteArray AsBytes(const fileimage::Bytes& image)
{
    return QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
}

}  // namespace

GroupRecord GroupImage(const QString& name, const QStringList& commands)
{
    fileimage::Group g;
    g.name = ToGbk(name);
    for (const QString& text : commands)
        g.commands.push_back({1, 100, ToGbk(text)});
    const fileimage::Bytes image = fileimage::GroupImage(g, 0);
    GroupRecord record;
    // The raw copy below relies on the record and the builder's group having the same size.
    static_assert(sizeof record == fileimage::kGroupBytes);
    std::memcpy(&record, image.data(), sizeof record);
    return record;
}

QByteArray GroupBytes(const GroupRecord& g)
{
    return QByteArray(reinterpret_cast<const char*>(&g), sizeof g);
}

QByteArray ProgramBytes(const QString& name, const std::vector<GroupRecord>& groups)
{
    std::vector<fileimage::Bytes> images;
    for (const GroupRecord& g : groups) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&g);
        images.emplace_back(bytes, bytes + sizeof g);
    }
    return AsBytes(fileimage::ProgramOfImages(ToGbk(name), images, UINT32_MAX, 0));
}

QByteArray ProgramFile(const char* name, const std::vector<PlannedGroup>& groups)
{
    std::vector<GroupRecord> records;
    for (const PlannedGroup& planned : groups) {
        // Made without commands, then given its count, codes and durations directly, so the steps
        // have no text. The steps must fit the record's slots, since the loop goes by their number
        // alone.
        GroupRecord group = GroupImage(U(planned.name), {});
        group.header.count = static_cast<std::uint32_t>(planned.steps.size());
        for (std::size_t i = 0; i < planned.steps.size(); ++i) {
            group.slots[i].code = planned.steps[i].first;
            group.slots[i].durationMs = planned.steps[i].second;
        }
        records.push_back(group);
    }
    return ProgramBytes(U(name), records);
}

void TypeText(QWidget* widget, const QString& text)
{
    // Goes by code points, so 😀, which is two QChars, is committed whole and not as two halves.
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (c < 0x80) {
            QTest::keyClicks(widget, one);
        } else {
            // Chinese text arrives from the input method, not as key presses.
            QInputMethodEvent commit;
            commit.setCommitString(one);
            QApplication::sendEvent(widget, &commit);
        }
    }
}

void ConsoleTest::SetUp()
{
    // Each test starts from the store as a new process has it: all zero.
    CCommandList::ResetStore();
    // Nor does it find the port or the folder an earlier test chose.
    QSettings(PortSettingsFile(), QSettings::IniFormat).remove(QStringLiteral("console"));
    // The sample programs are offered in a test of their own.
    QSettings(PortSettingsFile(), QSettings::IniFormat)
        .setValue(QStringLiteral("console/examplesOffered"), true);
    // The folder comes first because it becomes the current one, and the recorders stand before
    // the window exists, so a box shown while it is being made is recorded too.
    m_folder = std::make_unique<TemporaryFolder>();
    m_messages = std::make_unique<MessageLog>();
    m_files = std::make_unique<FileDialogScript>();
    m_questions = std::make_unique<QuestionScript>();
    m_app = std::make_unique<CConsoleApp>();
    ASSERT_TRUE(QFile::copy(QStringLiteral(KORVALA_CAR_BMP), m_folder->Path("car.bmp")));
    OpenConsole();
}

void ConsoleTest::OpenConsole()
{
    // On a second call the new console is built before the assignment destroys the old one, so
    // both exist for a moment. The main window pointer is moved right after, as it still names the
    // old one.
    m_console = std::make_unique<CConsoleDlg>(nullptr, MakeClock());
    m_app->m_pMainWnd = m_console.get();
    ASSERT_TRUE(m_console->Create());
    m_console->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_console.get()));
    m_console->activateWindow();
    QApplication::setActiveWindow(m_console.get());
}

void ConsoleTest::TearDown()
{
    // The window goes while everything it may use still stands. The scripts check for unused
    // answers only after that, so a dialog opened during its destruction still counts.
    m_console.reset();
    m_app.reset();
    m_questions.reset();
    m_files.reset();
    m_messages.reset();
    m_folder.reset();
}

QWidget* ConsoleTest::Item(int id) const
{
    return m_console->Control(id);
}

QString ConsoleTest::Text(int id) const
{
    return m_console->GetDlgItemText(id);
}

void ConsoleTest::Press(int id)
{
    Click(Item(id));
}

void ConsoleTest::Type(int id, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(Item(id));
    ASSERT_NE(edit, nullptr);
    Click(edit);
    // Selects the old text so that the typing replaces it. An empty `text` types nothing and
    // leaves the old text standing, selected.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    TypeText(edit, text);
}

void ConsoleTest::Compose(int directionId, const QString& typed)
{
    // Set before the press, which does not return until the duration dialog has closed.
    OnNextModal([typed](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QString::number(IDC_MILLISECONDS));
        ASSERT_NE(edit, nullptr);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        TypeText(edit, typed);
        Click(dialog->findChild<QPushButton*>(QString::number(IDOK)));
    });
    Press(directionId);
}

void ConsoleTest::ChoosePort1()
{
    auto* combo = qobject_cast<QComboBox*>(Item(IDC_PORT_LIST));
    ASSERT_NE(combo, nullptr);
    combo->setFocus();
    // A console opened again within a test has chosen the port of the one before already.
    if (combo->currentIndex() != 0)
        QTest::keyClick(combo, Qt::Key_Down);
    // Down from no selection (-1) lands on the first entry. From a later port it would go one
    // further, and this check catches that.
    ASSERT_EQ(combo->currentText(), QStringLiteral(" COM1"));
}

CarOnCom1::~CarOnCom1()
{
    m_peer.reset();
    ::unsetenv("KORVALA_COM1");
}

void CarOnCom1::PlugIn()
{
    // The new peer is made while the old one still holds its device, so the two paths differ.
    m_peer = std::make_unique<PtyPeer>(true);
    ::setenv("KORVALA_COM1", m_peer->Path().c_str(), 1);
}
