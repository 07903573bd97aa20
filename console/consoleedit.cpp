// Composing and editing from the main window: the direction pad, the buttons that add, step
// through and delete entries, and showing each change an edit, an undo or a redo makes.
#include "consoledlg.h"

#include "durationdlg.h"
#include "res/resource.h"
#include "script/directions.h"
#include "script/gbktext.h"
#include "script/refusalwords.h"
#include "seams.h"

void CConsoleDlg::OnDirection(int id)
{
    const std::uint16_t duration = AskDuration();
    // The pad's button ids run in one block from IDC_DIR_FORWARD_LEFT, so that button takes entry
    // 0 of kPadDirections and the next id entry 1. The table must stay in the order of the ids.
    m_strCommand = m_singleCommand.Compose(kPadDirections[id - IDC_DIR_FORWARD_LEFT].code, duration);
    UpdateData(false);
}

void CConsoleDlg::EditPane(CScriptEditor::Part part, const QString& step,
                           const std::function<GbkString()>& change, Refusal why)
{
    const bool group = part == CScriptEditor::GroupPart;
    (group ? m_strGroupStatus : m_strProgramStatus) = m_editor.Record(step, part, change);
    (group ? m_strGroupName : m_strProgramName).clear();
    // Runs before the refusal is said, so the message appears over fields that already show the
    // outcome.
    UpdateData(false);
    ShowRefusal(why);
}

void CConsoleDlg::OnAddToGroup()
{
    // The refusal is an argument, so it is worked out before EditPane runs the lambda; asked
    // afterwards, it would judge the group as the addition left it.
    EditPane(
        CScriptEditor::GroupPart, QStringLiteral("添加到高级命令"),
        [this] { return m_singleCommand.AddToGroup(); }, m_singleCommand.AddToGroupRefusal());
}

void CConsoleDlg::OnCommandToProgram()
{
    EditPane(
        CScriptEditor::ProgramPart, QStringLiteral("添加命令到控制程序"),
        [this] { return m_singleCommand.AddToProgram(); }, m_singleCommand.AddToProgramRefusal());
}

void CConsoleDlg::OnGroupPrevious()
{
    // Stepping bypasses m_editor.Record, so it leaves no step to undo.
    m_strGroupStatus = m_groupList.Previous();
    UpdateData(false);
}

void CConsoleDlg::OnGroupNext()
{
    m_strGroupStatus = m_groupList.Next();
    UpdateData(false);
}

void CConsoleDlg::OnGroupDelete()
{
    // The step's name is built before the deletion can move the cursor; cursor 0 reads 第 1 条.
    EditPane(CScriptEditor::GroupPart, QStringLiteral("删除高级命令第 %1 条").arg(m_groupList.Cursor() + 1),
             [this] { return m_groupList.Delete(); });
}

void CConsoleDlg::OnGroupToProgram()
{
    // The group list does the adding, but the program is what changes, so the step is recorded for
    // ProgramPart.
    EditPane(
        CScriptEditor::ProgramPart, QStringLiteral("添加高级命令到控制程序"),
        [this] { return m_groupList.AddToProgram(); }, m_groupList.AddToProgramRefusal());
}

void CConsoleDlg::OnProgramPrevious()
{
    m_strProgramStatus = m_programList.Previous();
    UpdateData(false);
}

void CConsoleDlg::OnProgramNext()
{
    m_strProgramStatus = m_programList.Next();
    UpdateData(false);
}

void CConsoleDlg::OnProgramDelete()
{
    EditPane(CScriptEditor::ProgramPart, QStringLiteral("删除第 %1 项").arg(m_programList.Cursor() + 1),
             [this] { return m_programList.Delete(); });
}

void CConsoleDlg::OnScriptChanged(int parts)
{
    // `parts` is a bit mask: one change may refresh both panes.
    if (parts & CScriptEditor::GroupPart) {
        m_strGroupStatus = m_groupList.Current();
        // Written straight to the control, because UpdateData(false) would also overwrite typed
        // names with the members' older text.
        GetDlgItem(IDC_GROUP_STATUS).SetWindowText(FromGbk(m_strGroupStatus));
    }
    if (parts & CScriptEditor::ProgramPart) {
        m_strProgramStatus = m_programList.Current();
        GetDlgItem(IDC_PROGRAM_STATUS).SetWindowText(FromGbk(m_strProgramStatus));
    }
    // Without UpdateData, DoDataExchange does not make this call.
    RefreshBeside();
}

void CConsoleDlg::ShowRefusal(Refusal why)
{
    if (why != Refusal::None)
        ShowMessage(QString::fromStdString(RefusalWords(why)), this);
}
