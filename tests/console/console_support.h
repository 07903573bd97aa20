// Helpers for driving the console's windows from tests: seams that record message boxes
// and answer file dialogs, watchers that act inside modal loops, and a console fixture.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

class QAction;

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "console/consoleapp.h"
#include "console/consoledlg.h"
#include "console/seams.h"
#include "tests/support/fakeclock.h"
#include "tests/support/serial_support.h"

// Records the message boxes shown while it lives; none of them blocks.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    const std::vector<MessageBoxRequest>& Shown() const { return m_shown; }
    QStringList Texts() const;
    void Clear() { m_shown.clear(); }

private:
    MessageBoxHandler m_previous;
    std::vector<MessageBoxRequest> m_shown;
};

// Answers the file dialogs opened while it lives, in the order queued, and records what
// each one asked for. A dialog with no answer queued is a test failure (and cancelled).
class FileDialogScript {
public:
    FileDialogScript();
    ~FileDialogScript();
    void Choose(const QString& path) { m_answers.push_back(path); }
    void Cancel() { m_answers.push_back(std::nullopt); }
    const std::vector<FileDialogRequest>& Requests() const { return m_requests; }

private:
    FileDialogHandler m_previous;
    std::deque<std::optional<QString>> m_answers;
    std::vector<FileDialogRequest> m_requests;
};

// Answers the questions asked while it lives with the buttons queued, by their text, and
// records each question. A question with no answer queued is a test failure (and gets the
// default button).
class QuestionScript {
public:
    QuestionScript();
    ~QuestionScript();
    void Answer(const QString& button) { m_answers.push_back(button); }
    const std::vector<QuestionRequest>& Asked() const { return m_asked; }
    void Clear() { m_asked.clear(); }

private:
    QuestionHandler m_previous;
    std::deque<QString> m_answers;
    std::vector<QuestionRequest> m_asked;
};

// Makes a fresh temporary folder the current folder while it lives.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    QString Path(const QString& name = {}) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Calls `action` with the next modal dialog that opens (other than `besides`), from inside
// its event loop. Fails the test if none opens within five seconds.
void OnNextModal(std::function<void(QWidget*)> action, const QWidget* besides = nullptr);
// The same for the next popup menu.
void OnNextPopup(std::function<void(QWidget*)> action);

// A menu item as the operator reads it: its text, a tab and the shortcut shown beside it; "-"
// for a separator.
QString MenuItemText(const QAction* action);
// The items of a popup menu, "-" for a separator.
QStringList MenuTexts(QWidget* popup);
// The console's window menu as the operator reads it at start, with nothing to undo yet.
QStringList StartWindowMenu();
// Clicks the item of the popup menu `popup` that reads `text`; a test failure when none does.
void ChooseMenuItem(QWidget* popup, const QString& text);

// A left click in the middle of `widget`, as the operator makes it.
void Click(QWidget* widget);
// Types `text` into `widget`: ASCII as key presses, anything else through the input method.
void TypeText(QWidget* widget, const QString& text);
// The control of `window` that has the focus (a combo box rather than its edit field).
QWidget* FocusedControl(QWidget* window);
// The control id a dialog's widget was made for.
int IdOf(const QWidget* widget);

// A UTF-8 literal (Chinese texts in the sources) as a QString.
QString U(const char* utf8);

void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);
QString Gbk(const GbkString& bytes);  // for readable failures

// File images (from the one builder in tests/support/fileimage.h, unused bytes zero): a
// group named `name` holding commands with the given texts (forward, 100 ms each), and a
// program holding the given groups.
GroupRecord GroupImage(const QString& name, const QStringList& commands);
QByteArray GroupBytes(const GroupRecord& g);
QByteArray ProgramBytes(const QString& name, const std::vector<GroupRecord>& groups);
// A .rmc file image as the console writes it, with GBK names: groups of (code, ms) steps.
struct PlannedGroup {
    const char* name;  // UTF-8; stored as GBK
    std::vector<std::pair<std::uint16_t, std::uint16_t>> steps;
};
QByteArray ProgramFile(const char* name, const std::vector<PlannedGroup>& groups);

// A console window in a fresh current folder (with car.bmp unless told otherwise), made the
// application's main window, shown but not modal, so that tests click it directly.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds and shows a fresh console in the current folder, in place of the one before.
    void OpenConsole();
    // The clock each console's runs keep time by; none: the system's.
    virtual std::unique_ptr<CDriveClock> MakeClock() { return nullptr; }

    CConsoleDlg& Console() { return *m_console; }
    QWidget* Item(int id) const;
    QString Text(int id) const;
    void Press(int id);
    void Type(int id, const QString& text);
    // Presses a direction button and confirms `typed` in the duration dialog.
    void Compose(int directionId, const QString& typed);
    // The operator picks COM1 from the port list with the keyboard (where it is not chosen yet).
    void ChoosePort1();

    std::unique_ptr<TemporaryFolder> m_folder;
    std::unique_ptr<MessageLog> m_messages;
    std::unique_ptr<FileDialogScript> m_files;
    std::unique_ptr<QuestionScript> m_questions;
    std::unique_ptr<CConsoleApp> m_app;
    std::unique_ptr<CConsoleDlg> m_console;
};

// The test plays the car on a pseudo-terminal that COM1 names, while it lives.
class CarOnCom1 {
public:
    CarOnCom1() { PlugIn(); }
    ~CarOnCom1();
    CarOnCom1(const CarOnCom1&) = delete;
    CarOnCom1& operator=(const CarOnCom1&) = delete;

    // A new device for COM1, as an adapter plugged (back) in under a new name; the one
    // before goes away.
    void PlugIn();
    PtyPeer* operator->() const { return m_peer.get(); }

private:
    std::unique_ptr<PtyPeer> m_peer;
};

// The console with the car on COM1, there from before the console is made until after it is gone.
class ConsoleCarTest : public ConsoleTest {
protected:
    CarOnCom1 m_car;
};

// A console test whose runs keep time by a clock that moves only when the test advances it.
template <class Base>
class OnFakeClock : public Base {
protected:
    std::unique_ptr<CDriveClock> MakeClock() override
    {
        auto clock = std::make_unique<FakeClock>();
        m_clock = clock.get();
        return clock;
    }
    FakeClock* m_clock = nullptr;
};
