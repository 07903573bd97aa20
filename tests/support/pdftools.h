// A PDF as a reader sees it, through poppler's tools (poppler-utils, from tools/deps): its
// text, its page count, its fonts, and a page rendered to an image.
#pragma once

#include <QImage>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace pdftest {

// What `program` writes to its standard output; empty when it cannot be run or fails. The
// tools end by themselves on a file that is there: the wait is only a guard against a hang.
inline QByteArray Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// The text of the pages `first` to `last` (1-based; 0: from the first, to the last), UTF-8.
inline QString Text(const QString& pdf, int first = 0, int last = 0)
{
    QStringList arguments{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (first > 0)
        arguments << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        arguments << QStringLiteral("-l") << QString::number(last);
    arguments << pdf << QStringLiteral("-");
    return QString::fromUtf8(Run(QStringLiteral("pdftotext"), arguments));
}

// The number of pages pdfinfo reports; 0 when it cannot tell.
inline int Pages(const QString& pdf)
{
    const QString info = QString::fromUtf8(Run(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

struct FontRow {
    QString name;  // without a subset's "ABCDEF+" prefix
    QString type;
    bool embedded = false;
};

// pdffonts' table, a row a font.
inline std::vector<FontRow> Fonts(const QString& pdf)
{
    std::vector<FontRow> rows;
    const QStringList lines =
        QString::fromUtf8(Run(QStringLiteral("pdffonts"), {pdf})).split(QLatin1Char('\n'));
    // name, type (may hold spaces), encoding, emb, sub, uni, object, generation
    const QRegularExpression row(QStringLiteral(
        "^(\\S+)\\s+(.+?)\\s+(\\S+)\\s+(yes|no)\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = row.match(line);
        if (!m.hasMatch())
            continue;
        QString name = m.captured(1);
        name.remove(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+")));
        rows.push_back({name, m.captured(2), m.captured(4) == QLatin1String("yes")});
    }
    return rows;
}

// A word as pdftotext places it: its page (1-based), the page's size and the word's box, in
// points from the page's top left corner.
struct Word {
    QString text;
    int page = 0;
    QSizeF pageSize;
    QRectF box;
};

inline std::vector<Word> Words(const QString& pdf)
{
    std::vector<Word> words;
    const QString html = QString::fromUtf8(
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"),
                                          QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
    const QRegularExpression item(
        QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|<word xMin=\"([-0-9.]+)\" "
                       "yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>"));
    int page = 0;
    QSizeF size;
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(1).isEmpty()) {
            ++page;
            size = QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
            continue;
        }
        words.push_back({m.captured(7), page, size,
                         QRectF(QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()),
                                QPointF(m.captured(5).toDouble(), m.captured(6).toDouble()))});
    }
    return words;
}

// Page `page` (1-based) rendered at `dpi` dots per inch; null when it cannot be.
inline QImage Render(const QString& pdf, int page, int dpi)
{
    QTemporaryDir dir;
    const QString stem = dir.filePath(QStringLiteral("page"));
    const QString number = QString::number(page);
    Run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), number, QStringLiteral("-l"),
         number, QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, stem});
    return QImage(stem + QStringLiteral(".png"));  // null when pdftoppm wrote none
}

}  // namespace pdftest
