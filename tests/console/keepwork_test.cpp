// The operator's work is not lost without a word: closing with unsaved work asks, a save
// asks before replacing another file and refuses a read-only one, and every refused
// addition says why.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "console_support.h"
#include "res/resource.h"
#include "script/gbktext.h"
#include "script/refusalwords.h"
#include "script/store.h"

namespace {

// These labels serve both as the scripted answers and as the expected button texts. The button
// list puts 取消 second, so a default button of 1 means that Enter keeps the console open or the
// file as it is.
const QString kExit = U("退出");
const QString kCancel = U("取消");
const QString kReplace = U("替换");

// The fixture's steps, open to the tables' cases.
class KeepWork : public ConsoleTest {
public:
    using ConsoleTest::Compose;
    using ConsoleTest::Press;
    using ConsoleTest::Type;
    // The cases in the tables are plain functions and lambdas outside the fixture, so they reach
    // its protected file dialog script through this accessor, as they reach Compose, Press and
    // Type through the using declarations.
    FileDialogScript& Files() { return *m_files; }

    // A console as a new process opens it, in a folder of its own.
    void FreshConsole()
    {
        // The script store is a global that outlives any console object, so it is reset before the
        // new console opens; otherwise a case could start with the commands the previous case
        // left.
        CCommandList::ResetStore();
        // Without this reset, the assignment below would construct the new folder first and
        // destroy the old one afterwards. The old one's restore would then run last and take the
        // process out of the new folder.
        m_folder.reset();  // restores the folder it replaced before the next one is made
        m_folder = std::make_unique<TemporaryFolder>();
        OpenConsole();
    }
};

// ---- closing ------------------------------------------------------------------

struct Unsaved {
    // One state of the operator's work: make brings a fresh console into it, and question is the
    // text that closing must then show.
    const char* name;
    std::function<void(KeepWork&)> make;
    const char* question;  // empty: the console closes at once
};

struct CloseWay {
    const char* name;
    std::function<void(CConsoleDlg&)> close;
};

// Each of these ways has to lead to the same question and, once confirmed, to the same dialog
// result, so the closing tests run every case through all of them.
const CloseWay kCloseWays[] = {
    {"退出", [](CConsoleDlg& c) { Click(c.Control(IDCANCEL)); }},
    {"Escape in a name field",
     [](CConsoleDlg& c) {
         // The key goes to the focused child rather than to the dialog, which shows that Escape
         // still closes the console while the operator is typing a name.
         c.Control(IDC_PROGRAM_NAME)->setFocus();
         QTest::keyClick(c.focusWidget(), Qt::Key_Escape);
     }},
    {"close box", [](CConsoleDlg& c) { c.close(); }},
    {"关闭 in the window menu",
     [](CConsoleDlg& c) {
         // The handler has to be in place before Alt+Space, since the key press on the next line
         // is what opens the menu it chooses from.
         OnNextPopup([](QWidget* popup) { ChooseMenuItem(popup, U("关闭\tEsc")); });
         QTest::keyClick(c.focusWidget() ? c.focusWidget() : &c, Qt::Key_Space, Qt::AltModifier);
         // Lets the event loop run for 50 ms, so that events still queued by the menu choice are
         // handled before the caller looks at the questions and the window.
         QTest::qWait(50);
     }},
};

// Leaves the work group with one command, 向前 500 毫秒, that is in no file yet.
void WorkInGroup(KeepWork& t)
{
    t.Compose(IDC_DIR_FORWARD, "500");
    t.Press(IDC_ADD_TO_GROUP);
}

// Puts the composed command straight into the program, without passing through the work group, so
// that only the program has something to save.
void WorkInProgram(KeepWork& t)
{
    t.Compose(IDC_DIR_FORWARD, "500");
    t.Press(IDC_COMMAND_TO_PROGRAM);
}

// Runs each kind of work through each way of closing, with a fresh console every time because a
// confirmed close uses the console up.
TEST_F(KeepWork, ClosingWithUnsavedWorkAsksFirst)
{
    const Unsaved kinds[] = {
        {"nothing done", [](KeepWork&) {}, ""},
        {"unsaved group", WorkInGroup, "高级命令尚未保存\n仍要退出吗？"},
        {"changed program", WorkInProgram, "控制程序尚未保存\n仍要退出吗？"},
        {"both",
         [](KeepWork& t) {
             WorkInGroup(t);
             WorkInProgram(t);
         },
         "高级命令尚未保存\n控制程序尚未保存\n仍要退出吗？"},
        {"both saved",
         [](KeepWork& t) {
             // Both additions come before the names are typed, because an addition empties the
             // name field of its list.
             WorkInGroup(t);
             WorkInProgram(t);
             t.Type(IDC_GROUP_NAME, "g");
             t.Press(IDC_SAVE_GROUP);
             t.Type(IDC_PROGRAM_NAME, "p");
             t.Press(IDC_SAVE_PROGRAM);
         },
         ""},
        {"group emptied, program loaded",
         [](KeepWork& t) {
             // The group's single command is added and deleted again, so the list is empty and
             // there is nothing to lose. The loaded program matches its file, so it does not count
             // as unsaved either.
             WorkInGroup(t);
             t.Press(IDC_GROUP_DELETE);
             WriteFile("p.rmc", ProgramBytes("p", {GroupImage("g", {"向前 100 毫秒"})}));
             t.Files().Choose("p.rmc");
             t.Press(IDC_LOAD_PROGRAM);
         },
         ""},
    };
    for (const Unsaved& kind : kinds) {
        for (const CloseWay& way : kCloseWays) {
            for (const QString& answer : {kCancel, kExit}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + way.name + ", " + answer.toStdString());
                const bool asks = *kind.question != '\0';
                // Where no question is expected, the answer makes no difference, so such a kind
                // runs once per way, under 退出.
                if (!asks && answer == kCancel)
                    continue;
                FreshConsole();
                kind.make(*this);
                // Drops whatever was asked while the work was being made, so that the count below
                // covers the closing alone.
                m_questions->Clear();
                if (asks)
                    m_questions->Answer(answer);
                way.close(Console());

                if (asks) {
                    ASSERT_EQ(m_questions->Asked().size(), 1u);
                    const QuestionRequest& q = m_questions->Asked()[0];
                    EXPECT_EQ(q.text, U(kind.question));
                    EXPECT_EQ(q.buttons, (QStringList{kExit, kCancel}));
                    EXPECT_EQ(q.defaultButton, 1);
                    EXPECT_EQ(q.owner, &Console());
                }
                // Kinds that ask nothing get this far only with 退出, so the one condition covers
                // them too: the console must be gone.
                const bool closes = answer == kExit;
                EXPECT_EQ(Console().isVisible(), !closes);
                if (closes) {
                    EXPECT_EQ(Console().result(), IDCANCEL);
                }
            }
        }
    }
}

// Closing during a program run asks, with unsaved work in the same box; 取消 lets the run go
// on, 退出 leaves the abort frame last on the line.
TEST_F(KeepWork, ClosingDuringARunAsksAndLeavingStopsTheCar)
{
    // One program run to interrupt. saveProgram decides whether the line about the unsaved program
    // has to appear in the same box as the warning about the car.
    struct Run {
        const char* name;
        bool saveProgram;
        const char* question;
    };
    const Run runs[] = {
        {"saved program", true, "程序正在执行。退出将让小车停下，仍要退出吗？"},
        {"unsaved program", false, "程序正在执行。退出将让小车停下。\n控制程序尚未保存\n仍要退出吗？"},
    };
    // One car end of the line serves all cases while the console is replaced for each, so every
    // case reads the frames it caused.
    CarOnCom1 car;
    for (const Run& run : runs) {
        for (const CloseWay& way : kCloseWays) {
            for (const QString& answer : {kCancel, kExit}) {
                SCOPED_TRACE(std::string(run.name) + ", " + way.name + ", " + answer.toStdString());
                FreshConsole();
                WorkInProgram(*this);  // 向前 500 毫秒
                // The second command gives the run something left to send: after 取消 its frame must
                // still come, and after 退出 it must not.
                Compose(IDC_DIR_BACK, "300");
                Press(IDC_COMMAND_TO_PROGRAM);
                if (run.saveProgram) {
                    Type(IDC_PROGRAM_NAME, "p");
                    Press(IDC_SAVE_PROGRAM);
                }
                ChoosePort1();
                Press(IDC_EXECUTE);
                // Waiting for the first frame, direction 1 for 500 ms, makes sure that the run has
                // begun before the close. It also takes those 10 bytes off the line, so later
                // reads see only what follows.
                ASSERT_EQ(car->Take(10), FrameOf({{1, 500}}));

                m_questions->Clear();
                m_questions->Answer(answer);
                way.close(Console());
                ASSERT_EQ(m_questions->Asked().size(), 1u);
                EXPECT_EQ(m_questions->Asked()[0].text, U(run.question));
                EXPECT_EQ(m_questions->Asked()[0].buttons, (QStringList{kExit, kCancel}));
                EXPECT_EQ(m_questions->Asked()[0].defaultButton, 1);
                if (answer == kCancel) {
                    EXPECT_TRUE(Console().isVisible());
                    // The run waits for the car's acknowledgement before the next command. The
                    // frame for direction 2 and 300 ms arriving after it shows that asking did not
                    // stop the run.
                    car->Send(kAck);
                    EXPECT_EQ(car->Take(10), FrameOf({{2, 300}})) << "the run goes on";
                } else {
                    EXPECT_FALSE(Console().isVisible());
                    // Everything left on the line is compared, not just its end: after the first
                    // frame, already taken, there may be the abort frame and nothing else, so no
                    // 向后 300 毫秒 frame either.
                    EXPECT_EQ(car->TakeAll(), kAbort) << "the abort frame is the last thing on the line";
                }
            }
        }
    }
}

// ---- saving over a file -----------------------------------------------------

struct Pane {
    // The controls and file extension of one list, so that the saving tests put groups and
    // programs through the same steps.
    const char* name;
    int saveButton;
    int loadButton;
    int nameField;
    const char* extension;
    int addButton;  // what puts work into the list
};

const Pane kPanes[] = {
    {"group", IDC_SAVE_GROUP, IDC_LOAD_GROUP, IDC_GROUP_NAME, "grp", IDC_ADD_TO_GROUP},
    {"program", IDC_SAVE_PROGRAM, IDC_LOAD_PROGRAM, IDC_PROGRAM_NAME, "rmc", IDC_COMMAND_TO_PROGRAM},
};

// A valid file whose content, 向后 100 毫秒, differs from what the tests compose, so that a replaced
// file can be told from an untouched one. The extension is compared through a string_view because
// == on two char pointers would compare addresses.
QByteArray Old(const Pane& pane)
{
    const GroupRecord g = GroupImage("old", {"向后 100 毫秒"});
    return pane.extension == std::string_view("grp") ? GroupBytes(g) : ProgramBytes("old", {g});
}

// The mask keeps the permission bits together with the set-user-ID, set-group-ID and sticky bits
// and drops the file type. If stat fails, the test is marked failed and the zeroed struct gives 0.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// What stands at the target name before the save, and what the save must do about it. No entry has
// both a question and a refusal: a read-only file is refused without asking first.
struct Existing {
    const char* name;
    // Makes route.<ext> (or what the name leads to) before the save; may load it.
    std::function<void(KeepWork&, const Pane&)> prepare;
    bool asks;
    const char* refusal;  // part of the message when the save is refused
    mode_t modeAfter;     // 0: not checked
};

const Existing kExisting[] = {
    {"file from elsewhere",
     [](KeepWork&, const Pane& p) { WriteFile(QStringLiteral("route.") + p.extension, Old(p)); }, true,
     nullptr, 0},
    {"file just loaded",
     [](KeepWork& t, const Pane& p) {
         // Loading makes route.<ext> the list's own file, which is why saving to it again needs no
         // consent.
         const QString file = QStringLiteral("route.") + p.extension;
         WriteFile(file, Old(p));
         t.Files().Choose(file);
         t.Press(p.loadButton);
     },
     false, nullptr, 0},
    {"file just saved",
     [](KeepWork& t, const Pane& p) {
         // Saves the first command under the name that the test uses again later, so the second
         // save meets a file the list itself wrote.
         t.Type(p.nameField, "route");
         t.Press(p.saveButton);
     },
     false, nullptr, 0},
    {"read-only file",
     [](KeepWork&, const Pane& p) {
         const QString file = QStringLiteral("route.") + p.extension;
         WriteFile(file, Old(p));
         ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
     },
     false, "只读", 0},
    {"set-user-ID file",
     [](KeepWork&, const Pane& p) {
         const QString file = QStringLiteral("route.") + p.extension;
         WriteFile(file, Old(p));
         // 06750 is set-user-ID and set-group-ID on top of 0750. After the replacement 0750 is
         // expected: the ordinary permissions are kept and the two special bits are gone.
         ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 06750), 0);
     },
     true, nullptr, 0750},
    {"symbolic link",
     [](KeepWork&, const Pane& p) {
         ASSERT_TRUE(QDir().mkpath("elsewhere"));
         WriteFile(QStringLiteral("elsewhere/real.") + p.extension, Old(p));
         // The link's target is relative to the folder the link is in, here the case's own folder,
         // so route.<ext> leads to elsewhere/real.<ext>.
         ASSERT_TRUE(QFile::link(QStringLiteral("elsewhere/real.") + p.extension,
                                 QStringLiteral("route.") + p.extension));
     },
     true, nullptr, 0},
};

TEST_F(KeepWork, SavingOverAFileAsksUnlessItIsTheListsOwn)
{
    for (const Pane& pane : kPanes) {
        for (const Existing& e : kExisting) {
            for (const QString& answer : {kCancel, kReplace}) {
                SCOPED_TRACE(std::string(pane.name) + ", " + e.name + ", " + answer.toStdString());
                if (!e.asks && answer == kCancel)
                    continue;
                FreshConsole();
                // This first addition gives the "file just saved" case something to save in its
                // prepare step.
                Compose(IDC_DIR_FORWARD, "500");
                Press(pane.addButton);
                e.prepare(*this, pane);
                // Added after prepare, so that the list differs even from a file just loaded or
                // saved. In the saved case the file holds the 500 ms entry and the list now holds
                // 500 and 700; without this step a correct save would leave the bytes unchanged.
                Compose(IDC_DIR_LEFT, "700");
                Press(pane.addButton);  // something new to save
                const QString file = QStringLiteral("route.") + pane.extension;
                // Resolved before the save, while the file is known to exist. For the link this is
                // elsewhere/real.<ext>, so a save that put a plain file in place of the link would
                // leave the target unchanged and fail below.
                const QString target = QFileInfo(file).canonicalFilePath();
                const QByteArray before = ReadFile(target);

                m_messages->Clear();
                m_questions->Clear();
                if (e.asks)
                    m_questions->Answer(answer);
                // Typed only now because the addition above emptied the name field.
                Type(pane.nameField, "route");
                Press(pane.saveButton);

                if (e.asks) {
                    ASSERT_EQ(m_questions->Asked().size(), 1u);
                    const QuestionRequest& q = m_questions->Asked()[0];
                    // The question uses the name the operator typed, with the extension: for the
                    // link it says route, not real.
                    EXPECT_EQ(q.text, U("“route.") + pane.extension + U("”已存在。\n要替换它吗？"));
                    EXPECT_EQ(q.buttons, (QStringList{kReplace, kCancel}));
                    EXPECT_EQ(q.defaultButton, 1);
                    EXPECT_EQ(q.owner, &Console());
                }
                if (e.refusal) {
                    ASSERT_EQ(m_messages->Shown().size(), 1u);
                    EXPECT_TRUE(m_messages->Shown()[0].text.contains(U(e.refusal)))
                        << m_messages->Shown()[0].text.toStdString();
                    EXPECT_TRUE(m_messages->Shown()[0].text.contains(file));
                } else {
                    EXPECT_TRUE(m_messages->Shown().empty()) << m_messages->Texts().join('\n').toStdString();
                }

                // A refused save writes nothing and neither does 取消; a save that needs no
                // question, or one answered 替换, writes.
                const bool written = !e.refusal && (!e.asks || answer == kReplace);
                const QByteArray after = ReadFile(target);
                if (written) {
                    EXPECT_NE(after, before);
                    // The size does not depend on how many entries a file holds: the old file from
                    // elsewhere has one, the saved list two, and both are equally long.
                    EXPECT_EQ(after.size(), before.size());
                } else {
                    EXPECT_EQ(after, before);
                }
                // A link stays a link, and it is the file it leads to that changes.
                EXPECT_EQ(QFileInfo(file).isSymLink(), e.name == std::string_view("symbolic link"));
                if (written && e.modeAfter != 0) {
                    EXPECT_EQ(ModeOf(target), e.modeAfter);
                }
                // Work that was not written stays unsaved.
                const bool unsaved = pane.saveButton == IDC_SAVE_GROUP ? Console().m_groupList.Unsaved()
                                                                       : Console().m_programList.Unsaved();
                // The unsaved mark must follow the file: cleared by a save that was written, kept
                // after a refusal or 取消, so that closing would still ask.
                EXPECT_EQ(unsaved, !written);
            }
        }
    }
}

// Once replaced with the operator's consent, the file is the list's own.
TEST_F(KeepWork, AReplacedFileIsNotAskedAboutAgainButAnotherFolderIs)
{
    // The file is there before the list has ever been saved or loaded, so the first save has to
    // ask.
    WriteFile("route.grp", Old(kPanes[0]));
    Compose(IDC_DIR_FORWARD, "500");
    Press(IDC_ADD_TO_GROUP);
    Type(IDC_GROUP_NAME, "route");
    m_questions->Answer(kReplace);
    Press(IDC_SAVE_GROUP);
    Press(IDC_ADD_TO_GROUP);  // empties the name field
    Type(IDC_GROUP_NAME, "route");
    Press(IDC_SAVE_GROUP);
    // Still one question after two saves: the second save to route.grp went through without
    // asking.
    EXPECT_EQ(m_questions->Asked().size(), 1u);
    EXPECT_FALSE(Console().m_groupList.Unsaved());

    // The same name in the folder the file dialog moved to is another file.
    ASSERT_TRUE(QDir().mkpath("other"));
    WriteFile("other/route.grp", Old(kPanes[0]));
    WriteFile("other/x.rmc", ProgramBytes("x", {}));
    m_files->Choose("other/x.rmc");
    Press(IDC_LOAD_PROGRAM);
    m_questions->Answer(kCancel);
    Press(IDC_SAVE_GROUP);  // under the name read last, which the load put back
    EXPECT_EQ(m_questions->Asked().size(), 2u);
    // The load moved the current folder to other, so this relative path now means other/route.grp,
    // the file that 取消 had to leave alone.
    EXPECT_EQ(ReadFile("route.grp"), Old(kPanes[0]));
    EXPECT_TRUE(m_messages->Shown().empty());
}

// ---- refusals -----------------------------------------------------------------

struct RefusalCase {
    // One addition that must be refused: prepare builds the state, button tries the addition, and
    // why is the reason that must be given.
    const char* name;
    std::function<void(KeepWork&)> prepare;
    int button;
    Refusal why;
    int statusField;  // emptied, as for every refused addition
    int nameField;    // emptied too
};

// Fills the group through a file, which leaves it marked as saved, so GroupNotSaved cannot be the
// reason for a later refusal. The durations count up from 1, so 3 commands are 向前 1, 2 and 3 毫秒.
void LoadGroup(KeepWork& t, int commands)
{
    QStringList texts;
    for (int i = 0; i < commands; ++i)
        texts << QStringLiteral("向前 %1 毫秒").arg(i + 1);
    WriteFile("loaded.grp", GroupBytes(GroupImage("loaded", texts)));
    t.Files().Choose("loaded.grp");
    t.Press(IDC_LOAD_GROUP);
}

// Loads a program with every slot taken, so that the next group of any kind is one too many.
void LoadFullProgram(KeepWork& t)
{
    const std::vector<GroupRecord> hundred(kProgramSlots, GroupImage("g", {"向前 100 毫秒"}));
    WriteFile("full.rmc", ProgramBytes("full", hundred));
    t.Files().Choose("full.rmc");
    t.Press(IDC_LOAD_PROGRAM);
}

// Where two reasons could apply, the case fixes which one is told: an empty group comes before a
// full program. A command of 0 ms is refused with the same reason as no command at all.
const RefusalCase kRefusals[] = {
    {"13th command",
     [](KeepWork& t) {
         LoadGroup(t, kGroupSlots);
         t.Compose(IDC_DIR_BACK, "300");
     },
     IDC_ADD_TO_GROUP, Refusal::GroupFull, IDC_GROUP_STATUS, IDC_GROUP_NAME},
    {"101st group from the command",
     [](KeepWork& t) {
         LoadFullProgram(t);
         t.Compose(IDC_DIR_BACK, "300");
     },
     IDC_COMMAND_TO_PROGRAM, Refusal::ProgramFull, IDC_PROGRAM_STATUS, IDC_PROGRAM_NAME},
    {"101st group from the group",
     [](KeepWork& t) {
         // The group is loaded from a file and so is saved and not empty, which leaves the full
         // program as the only reason to refuse it.
         LoadFullProgram(t);
         LoadGroup(t, 3);
     },
     IDC_GROUP_TO_PROGRAM, Refusal::ProgramFull, IDC_PROGRAM_STATUS, IDC_PROGRAM_NAME},
    {"unsaved group to the program",
     [](KeepWork& t) {
         t.Compose(IDC_DIR_BACK, "300");
         t.Press(IDC_ADD_TO_GROUP);
     },
     IDC_GROUP_TO_PROGRAM, Refusal::GroupNotSaved, IDC_PROGRAM_STATUS, IDC_PROGRAM_NAME},
    {"loaded group emptied, to the program",
     [](KeepWork& t) {
         LoadGroup(t, 1);
         t.Press(IDC_GROUP_DELETE);  // the only entry: still marked saved
         LoadFullProgram(t);         // a full program too: the empty group is what is said
     },
     IDC_GROUP_TO_PROGRAM, Refusal::GroupEmpty, IDC_PROGRAM_STATUS, IDC_PROGRAM_NAME},
    {"0 ms command to the group", [](KeepWork& t) { t.Compose(IDC_DIR_BACK, "0"); }, IDC_ADD_TO_GROUP,
     Refusal::NoCommand, IDC_GROUP_STATUS, IDC_GROUP_NAME},
    {"no command yet to the program", [](KeepWork&) {}, IDC_COMMAND_TO_PROGRAM, Refusal::NoCommand,
     IDC_PROGRAM_STATUS, IDC_PROGRAM_NAME},
    {"0 ms command to the program", [](KeepWork& t) { t.Compose(IDC_DIR_BACK, "0"); }, IDC_COMMAND_TO_PROGRAM,
     Refusal::NoCommand, IDC_PROGRAM_STATUS, IDC_PROGRAM_NAME},
};

TEST_F(KeepWork, EveryRefusedAdditionSaysWhy)
{
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        FreshConsole();
        c.prepare(*this);
        // Puts text in the name field so that finding it empty afterwards proves the refusal
        // cleared it.
        Type(c.nameField, "typed");
        // Counted after prepare: a full group, for example, must hold 12 commands both before and
        // after the refused 13th.
        const std::uint32_t groupCount = g_scriptStore.workGroup.header.count;
        const std::uint32_t programCount = g_scriptStore.program.header.count;
        m_messages->Clear();
        Press(c.button);

        ASSERT_EQ(m_messages->Shown().size(), 1u);
        // The box must show exactly the words for this reason; whether those words are of use to
        // the operator is checked by the next test.
        EXPECT_EQ(m_messages->Shown()[0].text, QString::fromStdString(RefusalWords(c.why)));
        EXPECT_EQ(m_messages->Shown()[0].owner, &Console());
        EXPECT_EQ(Text(c.statusField), QString());
        EXPECT_EQ(Text(c.nameField), QString());
        EXPECT_EQ(g_scriptStore.workGroup.header.count, groupCount);
        EXPECT_EQ(g_scriptStore.program.header.count, programCount);
    }
}

TEST_F(KeepWork, RefusalMessagesSayWhyAndWhatToDo)
{
    // Checks fragments rather than whole sentences, so the wording may change as long as each
    // message still names its cause, such as the limit of 12 or 100, and a way out.
    struct Said {
        Refusal why;
        const char* reason;
        const char* todo;
    };
    const Said said[] = {
        {Refusal::NoCommand, "0 毫秒", "方向按钮"},    {Refusal::GroupFull, "12", "删除"},
        {Refusal::ProgramFull, "100", "删除"},         {Refusal::GroupNotSaved, "尚未保存", "保存高级命令"},
        {Refusal::GroupEmpty, "没有命令", "添加命令"},
    };
    for (const Said& s : said) {
        const QString text = QString::fromStdString(RefusalWords(s.why));
        EXPECT_TRUE(text.contains(U(s.reason))) << text.toStdString();
        EXPECT_TRUE(text.contains(U(s.todo))) << text.toStdString();
    }
    EXPECT_TRUE(RefusalWords(Refusal::None).empty());
}

}  // namespace
