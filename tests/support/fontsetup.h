// A fontconfig set-up of chosen families only, made in a temporary folder: the font files
// of those families (found through the machine's own fontconfig) linked into a folder of
// their own, and a fonts.conf that knows only that folder.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace fonttest {

// The files that hold `family` on this machine.
inline QStringList FilesOf(const QString& family)
{
    QStringList files;
    FcConfig* system = FcInitLoadConfigAndFonts();  // not made current: the process's stays unread
    FcPattern* pattern = FcPatternCreate();
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    if (FcFontSet* set = FcFontList(system, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
                const QString path = QString::fromUtf8(reinterpret_cast<const char*>(file));
                if (!files.contains(path))
                    files << path;
            }
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(system);
    return files;
}

// Writes `folder`/fonts.conf for the families' files; returns its path, empty when a family
// is not installed here (tools/deps installs them).
inline QString MakeFontSetup(const QString& folder, const QStringList& families)
{
    const QDir dir(folder);
    dir.mkpath(QStringLiteral("fonts"));
    dir.mkpath(QStringLiteral("cache"));
    for (const QString& family : families) {
        const QStringList files = FilesOf(family);
        if (files.isEmpty())
            return {};
        for (const QString& file : files)
            QFile::link(file, dir.filePath(QStringLiteral("fonts/") + QFileInfo(file).fileName()));
    }
    const QString conf = dir.filePath(QStringLiteral("fonts.conf"));
    QFile out(conf);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                             "<fontconfig>\n  <dir>%1</dir>\n  <cachedir>%2</cachedir>\n</fontconfig>\n")
                  .arg(dir.filePath(QStringLiteral("fonts")), dir.filePath(QStringLiteral("cache")))
                  .toUtf8());
    return conf;
}

// The set-ups the tests name: only Noto CJK, only WenQuanYi, both, and none (Latin only).
inline QStringList FamiliesOf(const QString& setup)
{
    if (setup == QLatin1String("noto"))
        return {QStringLiteral("Noto Sans CJK SC")};
    if (setup == QLatin1String("wqy"))
        return {QStringLiteral("WenQuanYi Micro Hei")};
    if (setup == QLatin1String("both"))
        return {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")};
    return {QStringLiteral("DejaVu Sans")};
}

}  // namespace fonttest
