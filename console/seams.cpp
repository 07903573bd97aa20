/*
 * Puts the console's message boxes, questions and file dialogs behind three replaceable handlers,
 * one slot of each kind for the whole process. A filled slot receives the request and answers it;
 * an empty one lets a modal Qt dialog run instead. Requests go out with their owner already
 * resolved, so handler and real dialog see the same values. A file choice also moves the process's
 * current folder, which is where the next real file dialog opens.
 */
#include "seams.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <utility>
#include <vector>

#include "res/resource.h"
#include "userfolder.h"
#include "winapp.h"

namespace {

MessageBoxHandler& MessageHandler()
{
    // Built on first use, so a handler can be installed even while other files' statics are still
    // being initialised. The reference returned lets the setter swap the slot in place.
    static MessageBoxHandler handler;
    return handler;
}

QuestionHandler& AskHandler()
{
    static QuestionHandler handler;
    return handler;
}

FileDialogHandler& FileHandler()
{
    static FileDialogHandler handler;
    return handler;
}

QWidget* OwnerOr(QWidget* owner)
{
    return owner ? owner : AfxGetMainWnd();
}

}  // namespace

// Turns "description|patterns|…||" into Qt's filter list, two parts at a time. "PNG
// 图片(*.png)|*.png||" splits into four parts: the first pair gives one filter, and the empty
// description at index 2 ends the loop. A last description without patterns is dropped.
QStringList QtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        const QString& description = parts[i];
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns)
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");  // every file, also those without a dot
        const QString qtPatterns = patterns.join(QLatin1Char(' '));
        // Qt reads the patterns from the trailing "(...)"; a description that already ends
        // with exactly them is shown as it is.
        if (description.endsWith(QLatin1Char('(') + qtPatterns + QLatin1Char(')')))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + qtPatterns + QLatin1Char(')');
    }
    return filters;
}

namespace {

std::optional<QString> RealFileDialog(const FileDialogRequest& request)
{
    QFileDialog dialog(request.owner, request.open ? QStringLiteral("打开") : QStringLiteral("另存为"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode((request.flags & kOfnFileMustExist) ? QFileDialog::ExistingFile
                                                           : QFileDialog::AnyFile);
    dialog.setNameFilters(QtNameFilters(request.filter));
    dialog.setDefaultSuffix(request.defaultExt);
    // DoModal moves the current folder to each chosen file's, so this reopens where the last
    // choice was made.
    dialog.setDirectory(QDir::currentPath());
    if (!request.initialName.isEmpty())
        dialog.selectFile(request.initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

}  // namespace

// Hands back the handler that was in place, so a caller can restore it later; an empty handler
// brings the real box back.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    return std::exchange(MessageHandler(), std::move(handler));
}

void ShowMessage(const QString& text, QWidget* owner)
{
    const MessageBoxRequest request{OwnerOr(owner), QStringLiteral("Korvala"), text};
    if (MessageHandler()) {
        MessageHandler()(request);
        return;
    }
    QMessageBox box(QMessageBox::Warning, request.caption, request.text, QMessageBox::Ok, request.owner);
    box.exec();
}

QuestionHandler SetQuestionHandler(QuestionHandler handler)
{
    return std::exchange(AskHandler(), std::move(handler));
}

// Gives the index in `buttons` of the one pressed. A negative `escapeButton` means the default
// button also answers Escape.
int AskQuestion(const QString& text, const QStringList& buttons, int defaultButton, QWidget* owner,
                int escapeButton)
{
    if (escapeButton < 0)
        escapeButton = defaultButton;
    const QuestionRequest request{OwnerOr(owner), QStringLiteral("Korvala"), text, buttons, defaultButton,
                                  escapeButton};
    if (AskHandler())
        return AskHandler()(request);
    QMessageBox box(QMessageBox::Question, request.caption, request.text, QMessageBox::NoButton,
                    request.owner);
    std::vector<QPushButton*> pushed;
    for (const QString& label : buttons)
        pushed.push_back(box.addButton(label, QMessageBox::ActionRole));
    // An index outside `buttons` is not applied to the box, which then keeps Qt's own choice.
    const auto valid = [&](int i) { return i >= 0 && i < static_cast<int>(pushed.size()); };
    if (valid(defaultButton))
        box.setDefaultButton(pushed[static_cast<std::size_t>(defaultButton)]);
    if (valid(escapeButton))
        box.setEscapeButton(pushed[static_cast<std::size_t>(escapeButton)]);
    box.exec();
    for (std::size_t i = 0; i < pushed.size(); ++i)
        if (box.clickedButton() == pushed[i])
            return static_cast<int>(i);
    // No listed button was reported as clicked, so the answer counts as an escape.
    return escapeButton;
}

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler)
{
    return std::exchange(FileHandler(), std::move(handler));
}

CFileDialog::CFileDialog(bool open, const QString& defaultExt, const QString& initialName, unsigned flags,
                         const QString& filter, QWidget* parent)
    : m_request{parent, open, defaultExt, initialName, filter, flags}
{
}

// On cancel or an empty path, the stored path and the current folder stay as they were.
int CFileDialog::DoModal()
{
    // Works on a copy: the main window is looked up at each call and never stored as the owner.
    FileDialogRequest request = m_request;
    request.owner = OwnerOr(request.owner);
    const std::optional<QString> chosen = FileHandler() ? FileHandler()(request) : RealFileDialog(request);
    if (!chosen || chosen->isEmpty())
        return IDCANCEL;
    const QFileInfo info(*chosen);
    // Made absolute before the current folder changes, since a relative path is resolved against
    // that folder.
    m_path = info.absoluteFilePath();
    // The folder of the chosen file becomes the current folder, as the platform's
    // dialog does unless told otherwise.
    QDir::setCurrent(info.absolutePath());
    RememberFolder(info.absolutePath());  // and the console's next start from the menu works there
    return IDOK;
}

QString CFileDialog::GetFileName() const
{
    return QFileInfo(m_path).fileName();
}
