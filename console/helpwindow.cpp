/*
 * Finds the user guide on disk, shows it as Markdown in a text browser and keeps its pictures
 * within the width of the text. ShowHelp makes the window once for a console and brings the same
 * one back later. The constructor loads the guide, and from then on a resize of the browser's
 * viewport leads to FitPictures. An empty m_guide means none was found: the window holds a notice
 * instead and no pictures are fitted.
 */
#include "helpwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "placement.h"

QString GuidePath(const QString& programFolder)
{
    const QDir program(programFolder);
    // The first candidate that is a file wins, so an installed guide goes before the build tree's.
    // From /usr/bin the first gives /usr/share/korvala/help/user-guide.md once cleanPath has
    // removed the "..".
    for (const QString& candidate : {QStringLiteral("../share/korvala/help/user-guide.md"),
                                     QStringLiteral(KORVALA_BUILD_TREE "/help/user-guide.md")}) {
        const QFileInfo guide(program.filePath(candidate));
        if (guide.isFile())
            return QDir::cleanPath(guide.absoluteFilePath());
    }
    return {};
}

CHelpWindow::CHelpWindow(QWidget* console) : QWidget(console, Qt::Window)
{
    setWindowTitle(QStringLiteral("Korvala 用户手册"));
    auto* layout = new QVBoxLayout(this);
    m_browser = new QTextBrowser(this);
    m_browser->setOpenExternalLinks(true);
    layout->addWidget(m_browser);
    m_guide = GuidePath(QCoreApplication::applicationDirPath());
    if (m_guide.isEmpty()) {
        m_browser->setPlainText(
            QStringLiteral("找不到用户手册。安装后它在 /usr/share/korvala/help/user-guide.md，"
                           "在源代码中是 docs/user-guide.md。"));
        return;
    }
    // Pictures are named relative to the guide.
    m_browser->setSearchPaths({QFileInfo(m_guide).absolutePath()});
    m_browser->setSource(QUrl::fromLocalFile(m_guide), QTextDocument::MarkdownResource);
    m_browser->viewport()->installEventFilter(this);
    FitPictures();
}

bool CHelpWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_browser->viewport() && event->type() == QEvent::Resize)
        FitPictures();
    return QWidget::eventFilter(watched, event);
}

void CHelpWindow::FitPictures()
{
    QTextDocument* document = m_browser->document();
    const qreal room = m_browser->viewport()->width() - 2 * document->documentMargin() - 2;
    if (room <= 0 || m_guide.isEmpty())
        return;
    const QDir folder = QFileInfo(m_guide).dir();
    QTextCursor cursor(document);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            // The size comes from the file, not from the format, which holds the width set last
            // time: a picture shrunk in a narrow window can grow again. An unreadable file gives
            // an empty size and is skipped, which also keeps the division below from zero.
            const QSize natural = QImageReader(folder.filePath(image.name())).size();
            if (natural.isEmpty())
                continue;
            // With room for 690, a picture of 1380 x 800 becomes 690 x 400; one 300 wide stays
            // 300.
            const qreal width = std::min<qreal>(room, natural.width());
            image.setWidth(width);
            image.setHeight(width * natural.height() / natural.width());
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

CHelpWindow* ShowHelp(QWidget& console, const QRect& keep)
{
    auto* help = console.findChild<CHelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    if (!help) {
        help = new CHelpWindow(&console);
        // Closing only hides the window, so findChild meets it again, and it is placed just once.
        help->setAttribute(Qt::WA_DeleteOnClose, false);
        const int high = console.height();
        placement::PlaceOwnWindow(*help, console, keep, QSize(760, std::max(480, high)), QSize(420, 320));
    }
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}
