// The way in: F1 and the window menu's 帮助 open the user guide beside the console, from the
// console and from its own windows; every entry of the window menu shows its key; and the
// first 读入程序 of a user with no program offers the sample programs.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>

#include "console/examples.h"
#include "console/helpwindow.h"
#include "console/overview.h"
#include "console_support.h"
#include "link/portsettings.h"
#include "res/resource.h"

namespace {

class HelpTest : public ConsoleTest {
protected:
    CHelpWindow* Help() const
    {
        return m_console->findChild<CHelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    }
    void PressF1(QWidget* where)
    {
        QApplication::setActiveWindow(where->window());
        QTest::keyClick(where, Qt::Key_F1);
    }
    // A key on the console, active again after a dialog closed.
    void PressOnConsole(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QApplication::setActiveWindow(&Console());
        QTest::keyClick(&Console(), key, modifiers);
    }
};

TEST_F(HelpTest, F1OpensTheGuideBesideTheConsoleOnce)
{
    ASSERT_EQ(Help(), nullptr);
    PressF1(Console().focusWidget() ? Console().focusWidget() : &Console());
    CHelpWindow* help = Help();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_FALSE(help->isModal());
    EXPECT_EQ(help->windowTitle(), U("Korvala 用户手册"));
    // The guide of this build tree, with its first hour.
    ASSERT_FALSE(help->GuideShown().isEmpty());
    const QString text = help->Browser()->toPlainText();
    for (const char* part : {"用户手册", "高级命令", "控制程序", "执行", "驾驶", "录制", "korvala-text"})
        EXPECT_TRUE(text.contains(U(part))) << part;
    // 执行, 中止 and 退出 stay in view.
    for (const int id : {IDC_EXECUTE, IDC_ABORT, IDCANCEL}) {
        const QWidget* button = Item(id);
        EXPECT_FALSE(
            help->frameGeometry().intersects(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
            << id;
    }
    EXPECT_TRUE(Console().screen()->availableGeometry().contains(help->frameGeometry()));

    // Closed, F1 in the program overview brings the same window back.
    help->close();
    OnNextPopup([](QWidget* popup) { ChooseMenuItem(popup, U("程序总览…\tCtrl+E")); });
    QTest::keyClick(&Console(), Qt::Key_Space, Qt::AltModifier);
    COverview* overview = Console().Overview();
    ASSERT_NE(overview, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overview));
    PressF1(overview);
    EXPECT_EQ(Help(), help);
    EXPECT_TRUE(help->isVisible());
}

TEST_F(HelpTest, EveryWindowMenuEntryShowsItsKeyAndHelpIsOneOfThem)
{
    QStringList entries;
    for (const QAction* action : Console().WindowMenu()->actions())
        entries << MenuItemText(action);
    for (const QString& entry : entries) {
        if (entry.isEmpty() || entry == QStringLiteral("-"))  // a separator
            continue;
        EXPECT_TRUE(entry.contains(u'\t')) << "no key shown: " << entry.toStdString();
    }
    ASSERT_TRUE(entries.contains(U("帮助（用户手册）…\tF1"))) << entries.join(u'|').toStdString();
    OnNextPopup([](QWidget* popup) { ChooseMenuItem(popup, U("帮助（用户手册）…\tF1")); });
    QTest::keyClick(&Console(), Qt::Key_Space, Qt::AltModifier);
    ASSERT_NE(Help(), nullptr);
    EXPECT_TRUE(Help()->isVisible());
}

// The shortcut each entry shows opens what the entry opens.
TEST_F(HelpTest, TheShownKeysDoWhatTheEntriesDo)
{
    bool settings = false;
    OnNextModal([&](QWidget* w) {
        settings = w->windowTitle() == U("串口设置");
        static_cast<QDialog*>(w)->reject();
    });
    PressOnConsole(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(settings);

    bool about = false;
    OnNextModal([&](QWidget* w) {
        about = w->windowTitle() == U("关于 Korvala");
        static_cast<QDialog*>(w)->reject();
    });
    PressOnConsole(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(about);

    m_files->Cancel();
    PressOnConsole(Qt::Key_I, Qt::ControlModifier);
    ASSERT_EQ(m_files->Requests().size(), 1u);
    EXPECT_TRUE(m_files->Requests()[0].open);
    // With nothing to write, 导出文本 says so rather than asking for a file.
    PressOnConsole(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(m_files->Requests().size(), 1u);
    EXPECT_EQ(m_messages->Texts().size(), 1);
}

class ExamplesTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        QSettings(PortSettingsFile(), QSettings::IniFormat).remove(QStringLiteral("console/examplesOffered"));
    }
};

TEST_F(ExamplesTest, TheFirstLoadOfAUserWithoutProgramsOffersTheSamples)
{
    ASSERT_FALSE(ExamplesFolder(QCoreApplication::applicationDirPath()).isEmpty()) << "built in examples/";
    m_questions->Answer(U("复制示例"));
    m_files->Choose(U("巡逻.rmc"));
    Press(IDC_LOAD_PROGRAM);
    ASSERT_EQ(m_questions->Asked().size(), 1u);
    const QString asked = m_questions->Asked()[0].text;
    for (const char* name : {"正方形", "八字形", "巡逻"})
        EXPECT_TRUE(asked.contains(U(name))) << asked.toStdString();
    // Copied where the user works, writable, and the one chosen loaded.
    for (const char* name : {"正方形.rmc", "八字形.rmc", "巡逻.rmc"}) {
        const QFileInfo copy(U(name));
        EXPECT_TRUE(copy.isFile()) << name;
        EXPECT_TRUE(copy.isWritable()) << name;
        EXPECT_EQ(copy.size(), 46836) << name;
    }
    EXPECT_EQ(Text(IDC_PROGRAM_NAME), U("巡逻"));
    EXPECT_EQ(Console().m_programList.Record().header.count, 2u);

    // Offered once: the next 读入 asks nothing, also in a folder without programs.
    for (const char* name : {"正方形.rmc", "八字形.rmc", "巡逻.rmc"})
        QFile::remove(U(name));
    m_files->Cancel();
    Press(IDC_LOAD_PROGRAM);
    EXPECT_EQ(m_questions->Asked().size(), 1u);
}

TEST_F(ExamplesTest, NotOfferedWhereProgramsAreOrWhenDeclined)
{
    WriteFile(U("我的.rmc"), ProgramBytes(U("我的"), {}));
    m_files->Cancel();
    Press(IDC_LOAD_PROGRAM);
    EXPECT_TRUE(m_questions->Asked().empty());

    QFile::remove(U("我的.rmc"));
    m_questions->Answer(U("不用"));
    m_files->Cancel();
    Press(IDC_LOAD_PROGRAM);
    ASSERT_EQ(m_questions->Asked().size(), 1u);
    EXPECT_TRUE(QDir::current().entryList({QStringLiteral("*.rmc")}, QDir::Files).isEmpty());
}

}  // namespace
