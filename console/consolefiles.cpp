// Saving and loading the working group (.grp) and the program (.rmc) from the main window:
// the names a file system can store, replacing another file only when asked, and the name a
// chosen file gives the list.
#include "consoledlg.h"
#include "examples.h"

#include "script/gbktext.h"
#include "res/resource.h"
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
    if (List::SaveNameRefusal(typed.toStdString()) == NameRefusal::NotGbk) {
        // The list refuses; the message names the characters it could not store.
        QStringList each;
        for (const char32_t c : UnstorableInGbk(typed).toUcs4())
            each << QString::fromUcs4(&c, 1);
        ShowMessage(QStringLiteral("文件名中有无法保存的字符：%1\n未保存。").arg(each.join(QLatin1Char(' '))),
                    this);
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
void CConsoleDlg::LoadList(List& list, CScriptEditor::Part part, const char* filter, const QString& kind,
                           GbkString& name, GbkString& status)
{
    const QString suffix = QLatin1String(List::kExtension);
    // No parent: the dialog belongs to the main window, the console.
    CFileDialog dialog(true, suffix.mid(1), QLatin1Char('*') + suffix, kOfnHideReadOnly | kOfnFileMustExist,
                       QString::fromLatin1(filter));
    if (dialog.DoModal() == IDOK) {
        const QString chosen = dialog.GetFileName();
        // The list takes the name less its last four bytes and adds its extension back: another
        // kind of file, or a name GBK cannot hold, would load another file than the one chosen.
        switch (List::ChosenFileRefusal(chosen.toStdString())) {
        case NameRefusal::None:
            break;
        case NameRefusal::OtherKind:
            ShowMessage(QStringLiteral("“%1”不是%2。\n%2的名称以 %3 结尾，请选择这样的文件。")
                            .arg(chosen, kind, suffix),
                        this);
            return;
        case NameRefusal::NotGbk:
            ShowMessage(QStringLiteral("“%1”的名称中有无法使用的字符：%2\n未读入。")
                            .arg(chosen, UnstorableInGbk(chosen)),
                        this);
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
    LoadList(m_groupList, CScriptEditor::GroupPart, kGroupFilter, QStringLiteral("高级命令文件"),
             m_strGroupName, m_strGroupStatus);
}

void CConsoleDlg::OnLoadProgram()
{
    OfferExamples(this);  // a first 读入 with no program yet
    LoadList(m_programList, CScriptEditor::ProgramPart, kProgramFilter, QStringLiteral("控制程序文件"),
             m_strProgramName, m_strProgramStatus);
}
