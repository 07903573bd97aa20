/*
 * Turns the face name and point size of a dialog template into a font that can be drawn here, then
 * measures it. ResolveFontFamily settles the family, TemplateFont adds the pixel size, and
 * BaseUnitsOf derives the dialog units from the result.
 */
#include "templatefont.h"

#include <QFontDatabase>
#include <QFontMetrics>

#include <fontconfig/fontconfig.h>

#include "desktop/chinese.h"

QString ResolveFontFamily(const QString& faceName)
{
    if (QFontDatabase::hasFamily(faceName))
        return faceName;
    // Fontconfig's answer for a Chinese request may be a Japanese face of a CJK collection.
    const QString chinese = desktop::ChineseFamily();
    if (!chinese.isEmpty())
        return chinese;

    QString family;
    if (FcPattern* pattern = FcPatternCreate()) {
        const QByteArray name = faceName.toUtf8();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
        // Both substitutions have to be applied to the pattern before FcFontMatch is asked.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* found = nullptr;
            // The string belongs to match, so it is copied before match is destroyed.
            if (FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch && found)
                family = QString::fromUtf8(reinterpret_cast<const char*>(found));
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    return family.isEmpty() ? faceName : family;
}

QFont TemplateFont(const QString& faceName, int points)
{
    QFont font(ResolveFontFamily(faceName));
    // Dialogs are laid out for 96 dots per inch; the point size becomes a character
    // height in pixels, rounded.
    font.setPixelSize((points * 96 + 36) / 72);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Adding 26, half of 52, rounds the average: a width of 395 gives 421 / 52 = 8, where plain
    // division would give 7.
    return {(letters + 26) / 52, metrics.height()};
}
