// Saving and loading the working group (.grp) and the program (.rmc) from the main window:
// the names a file system can store, replacing another file only when asked, and the name a
// chosen file gives the list.
#include "consoledlg.h"
#include "examples.h"

#include "res/resource.h"
#include "script/gbktext.h"
#include "script/refusalwords.h"
#include "script/scriptfile.h"
#include "seams.h"

namespace {

constexpr char kGroupFilter[] = "Group files(*.grp)|*.grp|All files(*.*)|*.*||";
// Programs' files too are labelled "Group files": the words operators have always met in this
// dialog, kept as they are, although the pattern is the program's .rmc.
constexpr char kProgramFilter[] = "Group files(*.rmc)|*.rmc|All files(*.*)|*.*||";

}  // namespace

GbkString NameFromChosenFile(const QString& fileName)
{
    const QByteArray utf8 = fileName.toUtf8();
    return NameOfChosenFile(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

template <class List>
void CConsoleDlg::SaveList(List& list, CScriptEditor::Part part, int nameControl, const GbkString& name)
{
    const QString typed = GetDlgItemText(nameControl);
    const std::string utf8 = typed.toStdString();
    if (const std::string refused = SaveNameWords(List::SaveNameRefusal(utf8), utf8); !refused.empty()) {
        ShowMessage(QString::fromStdString(refused), this);
        return;
    }
    try {
        const GbkString other = list.OtherFileReplacedBy(name);
        const int replace = 0;
        const int cancel = 1;
        if (!other.empty() &&
            AskQuestion(QStringLiteral("“%1”已存在。\n要替换它吗？").arg(FromGbk(other)),
                        {QStringLiteral("替换"), QStringLiteral("取消")}, cancel, this) != replace)
            return;
        list.Save(name);
        // Also shows the name the save gave the group or program beside the console.
        m_editor.MarkSaved(part);
    } catch (const ScriptFileError& e) {
        ShowMessage(QString::fromUtf8(e.what()), this);
    }
}

void CConsoleDlg::OnSaveGroup()
{
    UpdateData(true);
    SaveList(m_groupList, CScriptEditor::GroupPart, IDC_GROUP_NAME, m_strGroupName);
}

void CConsoleDlg::OnSaveProgram()
{
    UpdateData(true);
    SaveList(m_programList, CScriptEditor::ProgramPart, IDC_PROGRAM_NAME, m_strProgramName);
}

template <class List>
void CConsoleDlg::LoadList(List& list, CScriptEditor::Part part, const char* filter, GbkString& name,
                           GbkString& status)
{
    const QString suffix = QLatin1String(List::kExtension);
    // No parent: the dialog belongs to the main window, the console.
    CFileDialog dialog(true, suffix.mid(1), QLatin1Char('*') + suffix, kOfnHideReadOnly | kOfnFileMustExist,
                       QString::fromLatin1(filter));
    if (dialog.DoModal() == IDOK) {
        const QString chosen = dialog.GetFileName();
        // The list takes the name less its last four bytes and adds its extension back: another
        // kind of file, or a name GBK cannot hold, would load another file than the one chosen.
        const std::string utf8 = chosen.toStdString();
        if (const std::string refused =
                ChosenFileWords(List::ChosenFileRefusal(utf8), utf8, List::kFileKind, List::kExtension);
            !refused.empty()) {
            ShowMessage(QString::fromStdString(refused), this);
            return;
        }
        const GbkString chosenName = NameFromChosenFile(chosen);
        try {
            const QString step = part == CScriptEditor::GroupPart ? QStringLiteral("读入高级命令 %1")
                                                                  : QStringLiteral("读入程序 %1");
            status =
                m_editor.Record(step.arg(FromGbk(chosenName)), part, [&] { return list.Load(chosenName); });
            m_editor.MarkSaved(part);
        } catch (const ScriptFileError& e) {
            ShowMessage(QString::fromUtf8(e.what()), this);
            return;
        }
        name = chosenName;
    }
    UpdateData(false);
}

void CConsoleDlg::OnLoadGroup()
{
    LoadList(m_groupList, CScriptEditor::GroupPart, kGroupFilter, m_strGroupName, m_strGroupStatus);
}

void CConsoleDlg::OnLoadProgram()
{
    OfferExamples(this);  // a first 读入 with no program yet
    LoadList(m_programList, CScriptEditor::ProgramPart, kProgramFilter, m_strProgramName, m_strProgramStatus);
}
