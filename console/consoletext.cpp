// 导入文本… and 导出文本…: the program or the working group as a text file, read and written
// by the same text form as korvala-text.
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <tuple>

#include "consoledlg.h"
#include "res/resource.h"
#include "script/gbktext.h"
#include "script/scriptfile.h"
#include "seams.h"
#include "text/scripttext.h"

namespace {

// Moves a script between a text file and the console's lists. Import checks the file's kind by
// name and then reads it, and replaces the program or the working group only after both succeed,
// as a step recorded by the editor. Export works the other way round: the text is made before a
// path is asked for, so a refusal comes before the dialog. Both first read the typed fields into
// members with UpdateData(true).
constexpr char kTextFilter[] = "文本文件(*.txt)|*.txt|所有文件(*.*)|*.*||";

}  // namespace

void CConsoleDlg::OnImportText()
{
    CFileDialog dialog(true, QStringLiteral("txt"), QStringLiteral("*.txt"),
                       kOfnHideReadOnly | kOfnFileMustExist, QString::fromUtf8(kTextFilter));
    if (dialog.DoModal() != IDOK)
        return;
    const QString shown = dialog.GetFileName();
    // The binary files have their own buttons (text/ knows which is which); read as text they
    // would only be told as no text.
    const scripttext::FileKind kind = scripttext::KindByName(shown.toStdString());
    if (kind != scripttext::FileKind::Text) {
        const bool program = kind == scripttext::FileKind::Program;
        // The three-argument arg() fills its places in one pass, so a file name that itself
        // contains "%2" is shown as it is.
        ShowMessage(QStringLiteral("“%1”是%2文件，不是文本：请用“%3”读入。\n未导入。")
                        .arg(shown, program ? QStringLiteral("控制程序") : QStringLiteral("高级命令"),
                             program ? QStringLiteral("读入程序") : QStringLiteral("读入高级命令")),
                    this);
        return;
    }
    scripttext::Script script;
    if (const std::string refused = scripttext::ReadScriptFile(
            QFile::encodeName(dialog.GetPathName()).toStdString(), shown.toStdString(), script);
        !refused.empty()) {
        ShowMessage(QString::fromStdString(refused) + QStringLiteral("\n未导入。"), this);
        return;
    }
    UpdateData(true);  // names being typed stay as typed in the part not imported
    const QString step = QStringLiteral("导入文本 %1").arg(shown);
    if (script.IsProgram()) {
        auto program = std::make_unique<ProgramRecord>();
        scripttext::ToProgram(script, *program);
        // The replacement happens inside the callback, so that Record surrounds the change.
        // Replacing the list directly would leave the editor without this step.
        m_strProgramStatus = m_editor.Record(step, CScriptEditor::ProgramPart, [&] {
            m_programList.Replace(*program, 0, /*withUnsavedEdits=*/true);
            return m_programList.Current();
        });
        // Set after the list is replaced and before UpdateData(false) below, which would otherwise
        // write the old name back into the field.
        m_strProgramName = script.programName;
    } else {
        const GroupRecord group = scripttext::ToGroup(script);
        m_strGroupStatus = m_editor.Record(step, CScriptEditor::GroupPart, [&] {
            m_groupList.Replace(group, 0, /*asSaved=*/false);
            return m_groupList.Current();
        });
        m_strGroupName = FieldText(group.header.name);
    }
    UpdateData(false);
}

void CConsoleDlg::OnExportText()
{
    UpdateData(true);
    // ExportText sets this to say which of the two records the text came from; the suggested file
    // name follows it.
    bool program = false;
    std::string refusal;
    const std::string text =
        scripttext::ExportText(m_programList.Record(), m_groupList.Record(), &program, &refusal);
    if (!refusal.empty()) {
        ShowMessage(QString::fromStdString(refusal), this);
        return;
    }
    const GbkString& name = program ? m_strProgramName : m_strGroupName;
    // A program named "abc" is offered as "abc.txt"; with no name the dialog starts at "*.txt".
    CFileDialog dialog(false, QStringLiteral("txt"), FromGbk(name.empty() ? GbkString("*") : name) + ".txt",
                       kOfnHideReadOnly, QString::fromUtf8(kTextFilter));
    if (dialog.DoModal() != IDOK)
        return;
    const QString path = dialog.GetPathName();
    // A failed write arrives as an exception and ends here as a message, so it does not pass out
    // of the button's handler.
    try {
        WriteFileAs(QFile::encodeName(path).toStdString(), dialog.GetFileName().toStdString(), text.data(),
                    text.size());
    } catch (const ScriptFileError& e) {
        ShowMessage(QString::fromUtf8(e.what()), this);
    }
}
