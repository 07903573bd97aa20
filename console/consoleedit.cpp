// Composing and editing from the main window: the direction pad, the buttons that add, step
// through and delete entries, and showing each change an edit, an undo or a redo makes.
#include "consoledlg.h"

#include "consolewords.h"
#include "durationdlg.h"
#include "gbktext.h"
#include "res/resource.h"
#include "script/directions.h"
#include "seams.h"

void CConsoleDlg::OnDirection(int id)
{
    const std::uint16_t duration = AskDuration();
    m_strCommand = m_singleCommand.Compose(kPadDirections[id - IDC_DIR_FORWARD_LEFT].code, duration);
    UpdateData(false);
}

void CConsoleDlg::OnAddToGroup()
{
    const Refusal why = m_singleCommand.AddToGroupRefusal();
    m_strGroupStatus = m_editor.Record(QStringLiteral("添加到高级命令"), CScriptEditor::GroupPart,
                                       [this] { return m_singleCommand.AddToGroup(); });
    m_strGroupName.clear();
    UpdateData(false);
    ShowRefusal(why);
}

void CConsoleDlg::OnCommandToProgram()
{
    const Refusal why = m_singleCommand.AddToProgramRefusal();
    m_strProgramStatus = m_editor.Record(QStringLiteral("添加命令到控制程序"), CScriptEditor::ProgramPart,
                                         [this] { return m_singleCommand.AddToProgram(); });
    m_strProgramName.clear();
    UpdateData(false);
    ShowRefusal(why);
}

void CConsoleDlg::OnGroupPrevious()
{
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
    m_strGroupStatus = m_editor.Record(QStringLiteral("删除高级命令第 %1 条").arg(m_groupList.Cursor() + 1),
                                       CScriptEditor::GroupPart, [this] { return m_groupList.Delete(); });
    m_strGroupName.clear();
    UpdateData(false);
}

void CConsoleDlg::OnGroupToProgram()
{
    const Refusal why = m_groupList.AddToProgramRefusal();
    m_strProgramStatus = m_editor.Record(QStringLiteral("添加高级命令到控制程序"), CScriptEditor::ProgramPart,
                                         [this] { return m_groupList.AddToProgram(); });
    m_strProgramName.clear();
    UpdateData(false);
    ShowRefusal(why);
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
    m_strProgramStatus =
        m_editor.Record(QStringLiteral("删除第 %1 项").arg(m_programList.Cursor() + 1),
                        CScriptEditor::ProgramPart, [this] { return m_programList.Delete(); });
    m_strProgramName.clear();
    UpdateData(false);
}

void CConsoleDlg::OnScriptChanged(int parts)
{
    if (parts & CScriptEditor::GroupPart) {
        m_strGroupStatus = m_groupList.Current();
        GetDlgItem(IDC_GROUP_STATUS).SetWindowText(FromGbk(m_strGroupStatus));
    }
    if (parts & CScriptEditor::ProgramPart) {
        m_strProgramStatus = m_programList.Current();
        GetDlgItem(IDC_PROGRAM_STATUS).SetWindowText(FromGbk(m_strProgramStatus));
    }
    RefreshBeside();
}

void CConsoleDlg::ShowRefusal(Refusal why)
{
    if (why != Refusal::None)
        ShowMessage(RefusalMessage(why), this);
}
