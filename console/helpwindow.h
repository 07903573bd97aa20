// The help window (F1, or 帮助 in the window menu): the user guide, 用户手册, shipped with the
// program, beside the console by the placement rule, not modal.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* console);
    // The guide shown; empty when none was found (the window then says where it looks).
    QString GuideShown() const { return m_guide; }
    QTextBrowser* Browser() const { return m_browser; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The guide's pictures are screenshots of a whole screen: each is drawn as wide as the
    // window's text, never wider than it is.
    void FitPictures();

    QTextBrowser* m_browser;
    QString m_guide;
};

// Where the guide is: installed beside the program (../share/korvala/help/user-guide.md) or in
// the build tree it was built in (help/user-guide.md); empty when neither is there.
QString GuidePath(const QString& programFolder);

// Opens the console's help window beside it (one window, brought forward when it is open);
// `keep` is the console's part it must leave in view.
CHelpWindow* ShowHelp(QWidget& console, const QRect& keep);
