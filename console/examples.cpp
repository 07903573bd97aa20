/*
 * Finds a folder that holds sample programs and offers, once per settings file, to copy them into
 * the current folder. OfferExamples gets the folder from ExamplesFolder, notes the offer in the
 * settings before it asks, and returns the names it really copied. An empty list also stands for
 * an offer made earlier, programs already present, no samples found, or a refusal.
 */
#include "examples.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "link/portsettings.h"
#include "seams.h"

namespace {

const QString kOfferedKey = QStringLiteral("console/examplesOffered");
const QStringList kPrograms = {QStringLiteral("*.rmc")};

}  // namespace

QString ExamplesFolder(const QString& programFolder)
{
    const QDir program(programFolder);
    // The installed folder is tried first; the build tree counts only when that one holds no *.rmc
    // file.
    for (const QString& candidate : {program.filePath(QStringLiteral("../share/korvala/examples")),
                                     QStringLiteral(KORVALA_BUILD_TREE "/examples")}) {
        const QDir folder(candidate);
        if (!folder.entryList(kPrograms, QDir::Files).isEmpty())
            return QDir::cleanPath(folder.absolutePath());
    }
    return {};
}

QStringList OfferExamples(QWidget* owner)
{
    QSettings settings(PortSettingsFile(), QSettings::IniFormat);
    if (settings.value(kOfferedKey).toBool() || !QDir::current().entryList(kPrograms, QDir::Files).isEmpty())
        return {};
    const QString folder = ExamplesFolder(QCoreApplication::applicationDirPath());
    if (folder.isEmpty())
        return {};
    const QStringList samples = QDir(folder).entryList(kPrograms, QDir::Files, QDir::Name);
    // Stored before the question, so a refusal counts as an offer made. Without samples this line
    // is not reached, and a later call can still offer.
    settings.setValue(kOfferedKey, true);
    QStringList names;
    for (const QString& file : samples)
        names << QFileInfo(file).completeBaseName();
    const int copy = 0;
    if (AskQuestion(
            QStringLiteral("这个文件夹里还没有控制程序。\n要把示例程序（%1）复制到这里，再从中选一个读入吗？")
                .arg(names.join(QStringLiteral("、"))),
            {QStringLiteral("复制示例"), QStringLiteral("不用")}, copy, owner, 1) != copy)
        return {};
    QStringList copied;
    for (const QString& file : samples)
        if (!QFileInfo::exists(file) && QFile::copy(QDir(folder).filePath(file), file)) {
            // Installed files are read-only; the copies are the user's to change.
            QFile::setPermissions(file,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            copied << file;
        }
    return copied;
}
