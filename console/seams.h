// Message boxes and file dialogs go through these seams, so that tests can see them
// and answer them without a nested event loop. Without a handler the real dialogs show.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

struct MessageBoxRequest {
    QWidget* owner;
    QString caption;
    QString text;
};
using MessageBoxHandler = std::function<void(const MessageBoxRequest&)>;

// Installs `handler` (an empty one restores the real message box); returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// A message with an OK button, modal over `owner` (the application's main window when null).
void ShowMessage(const QString& text, QWidget* owner = nullptr);

struct QuestionRequest {
    QWidget* owner;
    QString caption;
    QString text;
    QStringList buttons;  // in the order shown
    int defaultButton;    // index into buttons
    int escapeButton;     // what Escape and the close box choose
};
// The index of the button chosen.
using QuestionHandler = std::function<int(const QuestionRequest&)>;

QuestionHandler SetQuestionHandler(QuestionHandler handler);

// A question with the given buttons, modal over `owner` (the application's main window when
// null). Returns the index of the button chosen; Escape and the close box choose
// `escapeButton`, the default when it is -1.
int AskQuestion(const QString& text, const QStringList& buttons, int defaultButton, QWidget* owner = nullptr,
                int escapeButton = -1);

// File dialog flags as the console passes them.
constexpr unsigned kOfnHideReadOnly = 0x0004;
constexpr unsigned kOfnFileMustExist = 0x1000;

struct FileDialogRequest {
    QWidget* owner;
    bool open;            // an open dialog, else a save dialog
    QString defaultExt;   // appended to a typed name without an extension
    QString initialName;  // shown in the name field
    QString filter;       // "description|pattern|description|pattern||"
    unsigned flags;
};
// The chosen file's path, absolute or relative to the current folder; nothing when cancelled.
using FileDialogHandler = std::function<std::optional<QString>(const FileDialogRequest&)>;

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);

// "desc|pattern;pattern|...||" as Qt's name filters "desc (pattern pattern)"; "*.*" means
// every file.
QStringList QtNameFilters(const QString& filter);

// The platform's file dialog. Choosing a file makes its folder the current folder.
class CFileDialog {
public:
    CFileDialog(bool open, const QString& defaultExt, const QString& initialName, unsigned flags,
                const QString& filter, QWidget* parent = nullptr);

    // IDOK when a file was chosen, IDCANCEL otherwise.
    int DoModal();
    // The chosen file, with its folder.
    QString GetPathName() const { return m_path; }
    // The chosen file's name, without its folder.
    QString GetFileName() const;

private:
    FileDialogRequest m_request;
    QString m_path;
};
