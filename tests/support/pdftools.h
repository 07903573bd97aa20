// A PDF as a reader sees it, through poppler's tools (poppler-utils, from tools/deps): its
// text, its page count, its fonts, and a page rendered to an image.
#pragma once

#include <QImage>
#include <QProcess>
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
