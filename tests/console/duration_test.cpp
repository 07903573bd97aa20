// The duration dialog, driven while it is modal over the console, through AskDuration.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "console/durationdlg.h"
#include "console_support.h"
#include "res/resource.h"

namespace {

// Plays scripted sessions against the duration dialog and checks what each one leaves behind.
// AskDuration does not return until the dialog has ended, so a test first hands OnNextModal a
// callback and then makes the call. The callback runs while the dialog is open, and locals
// captured by reference carry what it saw to the checks after the call. A session is a list of
// steps and one ending, both carried out by Apply.
struct Step {
    enum Kind { Type, Press, Key, CloseBox } kind;
    QString text;
    int id = 0;  // the control pressed or keyed; 0: the one with the focus
    Qt::Key key = Qt::Key_unknown;
};

Step Typed(const char* text)
{
    return {Step::Type, QString::fromUtf8(text)};
}
Step Pressed(int id)
{
    return {Step::Press, {}, id};
}
// With id 0 the key goes to whatever has the focus, so a row can show that Enter works in a dialog
// nobody has touched yet.
Step Keyed(Qt::Key key, int id = 0)
{
    return {Step::Key, {}, id, key};
}
Step Closed()
{
    return {Step::CloseBox, {}};
}

struct DurationCase {
    const char* name;
    std::vector<Step> steps;
    const char* fieldAfter;  // the field once the steps are done
    // Counts the messages of the steps alone; one raised by the ending is compared with refusal
    // instead.
    int messagesAfterSteps;
    Step ending;
    bool staysOpen;       // the ending was refused (then 取消 ends it)
    const char* refusal;  // the message of a refused ending
    // What AskDuration returns: the confirmed number, or 100 for a row that ends without
    // confirming, whatever was typed.
    std::uint16_t result;
};

const char* const kWholeNumber = "请输入 0 到 65535 之间的整数。";
const char* const kNotANumber = "请输入一个整数。";

// The step buttons work from the last number read. 250 +10 gives 260; the word cannot be read, so
// the next +10 gives one message and makes 270 out of 260, while in a fresh dialog it starts from
// 0 and gives 100. A minus button that would pass below zero changes nothing: 5 less 10 stays 5,
// but 100 less 100 is 0. The range matters only on confirming, where 65535 passes and 65536 is
// refused.
const DurationCase kCases[] = {
    {"untouched field confirmed", {}, "0", 0, Pressed(IDOK), false, nullptr, 0},
    {"Enter at once confirms 0", {}, "0", 0, Keyed(Qt::Key_Return), false, nullptr, 0},
    {"typed value confirmed", {Typed("500")}, "500", 0, Pressed(IDOK), false, nullptr, 500},
    {"blanks around a number", {Typed(" 42 ")}, " 42 ", 0, Pressed(IDOK), false, nullptr, 42},
    {"largest duration", {Typed("65535")}, "65535", 0, Pressed(IDOK), false, nullptr, 65535},
    {"Enter in the field confirms",
     {Pressed(IDC_PLUS_100), Pressed(IDC_PLUS_10), Pressed(IDC_PLUS_1)},
     "111",
     0,
     Keyed(Qt::Key_Return, IDC_MILLISECONDS),
     false,
     nullptr,
     111},
    {"-10 on 5 leaves 5", {Typed("5"), Pressed(IDC_MINUS_10)}, "5", 0, Pressed(IDOK), false, nullptr, 5},
    {"-100 on 100 gives 0", {Typed("100"), Pressed(IDC_MINUS_100)}, "0", 0, Pressed(IDOK), false, nullptr, 0},
    {"-1 on 1 gives 0", {Typed("1"), Pressed(IDC_MINUS_1)}, "0", 0, Pressed(IDOK), false, nullptr, 0},
    {"minus buttons leave -3",
     {Typed("-3"), Pressed(IDC_MINUS_1), Pressed(IDC_MINUS_10), Pressed(IDC_MINUS_100)},
     "-3",
     0,
     Pressed(IDCANCEL),
     false,
     nullptr,
     100},
    {"250 +10, then a word +10",
     {Typed("250"), Pressed(IDC_PLUS_10), Typed("word"), Pressed(IDC_PLUS_10)},
     "270",
     1,
     Pressed(IDOK),
     false,
     nullptr,
     270},
    {"a word +100 in a fresh dialog",
     {Typed("word"), Pressed(IDC_PLUS_100)},
     "100",
     1,
     Pressed(IDOK),
     false,
     nullptr,
     100},
    {"+1 wraps the largest value",
     {Typed("2147483647"), Pressed(IDC_PLUS_1)},
     "-2147483648",
     0,
     Pressed(IDCANCEL),
     false,
     nullptr,
     100},
    {"clearing reads nothing", {Typed("word"), Pressed(IDC_CLEAR)}, "0", 0, Pressed(IDOK), false, nullptr, 0},
    {"70000 is refused", {Typed("70000")}, "70000", 0, Pressed(IDOK), true, kWholeNumber, 100},
    {"65536 is refused",
     {Typed("65536")},
     "65536",
     0,
     Keyed(Qt::Key_Return, IDC_MILLISECONDS),
     true,
     kWholeNumber,
     100},
    {"-5 is refused", {Typed("-5")}, "-5", 0, Pressed(IDOK), true, kWholeNumber, 100},
    {"a word is refused", {Typed("word")}, "word", 0, Pressed(IDOK), true, kNotANumber, 100},
    {"cancel", {Typed("500")}, "500", 0, Pressed(IDCANCEL), false, nullptr, 100},
    {"Escape", {Typed("500")}, "500", 0, Keyed(Qt::Key_Escape, IDC_MILLISECONDS), false, nullptr, 100},
    {"close box", {Typed("500")}, "500", 0, Closed(), false, nullptr, 100},
};

class DurationDialog : public ConsoleTest {
protected:
    // A control's object name is its id in decimal, so the lookup goes by that string; null if the
    // dialog has no such field.
    static QLineEdit* Field(QWidget* dialog)
    {
        return dialog->findChild<QLineEdit*>(QString::number(IDC_MILLISECONDS));
    }

    // ASSERT_NE returns from the function it stands in, so a missing target ends this step only
    // and the caller goes on with the next one.
    static void Apply(QWidget* dialog, const Step& step)
    {
        QWidget* target =
            step.id ? dialog->findChild<QWidget*>(QString::number(step.id)) : dialog->focusWidget();
        switch (step.kind) {
        case Step::Type: {
            QLineEdit* field = Field(dialog);
            Click(field);
            // Selecting everything makes the typed text replace the old one; otherwise "word"
            // would be mixed into the 260 already there.
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            TypeText(field, step.text);
            break;
        }
        case Step::Press:
            Click(target);
            break;
        case Step::Key:
            ASSERT_NE(target, nullptr);
            QTest::keyClick(target, step.key);
            break;
        case Step::CloseBox:
            dialog->close();
            break;
        }
    }
};

TEST_F(DurationDialog, StepButtonsFieldAndEndings)
{
    for (const DurationCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Destroys the old log before the new one is built. The assignment alone would build the
        // new one first, and both would exist for a moment.
        m_messages.reset();
        m_messages = std::make_unique<MessageLog>();
        QString field;
        QStringList stepMessages;
        QStringList refusal;
        bool stayedOpen = false;
        OnNextModal([&](QWidget* dialog) {
            for (const Step& s : c.steps)
                Apply(dialog, s);
            // Field and messages are taken before the ending, which may close the dialog or add a
            // message of its own.
            field = Field(dialog)->text();
            stepMessages = m_messages->Texts();
            Apply(dialog, c.ending);
            if (dialog->isVisible()) {
                stayedOpen = true;
                // Skips the messages the steps had already raised, leaving those of the ending.
                refusal = m_messages->Texts().mid(stepMessages.size());
                // The dialog is still modal after a refusal; without this press AskDuration would
                // not return.
                Click(dialog->findChild<QPushButton*>(QString::number(IDCANCEL)));
            }
        });
        const std::uint16_t result = AskDuration();
        EXPECT_EQ(field, QString::fromUtf8(c.fieldAfter));
        EXPECT_EQ(stepMessages.size(), c.messagesAfterSteps) << stepMessages.join('|').toStdString();
        for (const QString& m : stepMessages)
            EXPECT_EQ(m, QString::fromUtf8(kNotANumber));
        EXPECT_EQ(stayedOpen, c.staysOpen);
        if (c.refusal) {
            EXPECT_EQ(refusal, QStringList{QString::fromUtf8(c.refusal)});
        }
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(DurationDialog, OpensFreshOverTheConsoleWithTheFocusOnConfirm)
{
    // The second round shows that the 777 confirmed in the first is not carried over.
    for (int call = 0; call < 2; ++call) {
        QWidget* owner = nullptr;
        QString field;
        QString caption;
        int focused = 0;
        std::vector<int> tabOrder;
        OnNextModal([&](QWidget* dialog) {
            owner = dialog->parentWidget();
            caption = dialog->windowTitle();
            field = Field(dialog)->text();
            focused = IdOf(FocusedControl(dialog));
            // Each control is noted before Tab is pressed, so the first entry is the one focused
            // on opening and ten rounds cover the ten expected ids.
            for (int i = 0; i < 10; ++i) {
                tabOrder.push_back(IdOf(FocusedControl(dialog)));
                QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            }
            // A typing step clicks the field first, so it does not matter where the Tab presses
            // left the focus.
            Apply(dialog, Typed("777"));
            Click(dialog->findChild<QPushButton*>(QString::number(IDOK)));
        });
        EXPECT_EQ(AskDuration(), 777);
        EXPECT_EQ(owner, &Console());
        EXPECT_EQ(caption, QStringLiteral("操作时间"));
        EXPECT_EQ(field, QStringLiteral("0"));  // nothing is remembered from the last call
        EXPECT_EQ(focused, IDOK);
        const std::vector<int> expected{IDOK,       IDCANCEL,  IDC_MILLISECONDS, IDC_PLUS_100, IDC_PLUS_10,
                                        IDC_PLUS_1, IDC_CLEAR, IDC_MINUS_100,    IDC_MINUS_10, IDC_MINUS_1};
        EXPECT_EQ(tabOrder, expected);
    }
}

TEST_F(DurationDialog, AFailedReadFocusesTheFieldWithItsTextSelected)
{
    // Focus and selection can be seen only while the dialog is open, so these checks run inside
    // the callback.
    OnNextModal([&](QWidget* dialog) {
        Apply(dialog, Typed("abc"));
        Click(dialog->findChild<QPushButton*>(QString::number(IDOK)));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->focusWidget(), Field(dialog));
        EXPECT_EQ(Field(dialog)->selectedText(), QStringLiteral("abc"));
        Click(dialog->findChild<QPushButton*>(QString::number(IDCANCEL)));
    });
    EXPECT_EQ(AskDuration(), 100);
    // One message only: cancelling with "abc" still in the field does not complain about it again.
    EXPECT_EQ(m_messages->Texts(), QStringList{QString::fromUtf8(kNotANumber)});
}

}  // namespace
