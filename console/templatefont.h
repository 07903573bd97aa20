// The fonts dialog templates ask for, and the dialog base units they give.
#pragma once

#include <QFont>
#include <QString>

// The family that stands in for `faceName`: the family itself when it is installed,
// otherwise the family that draws Simplified Chinese forms (desktop::ChineseFamily), and
// with no Chinese font at all fontconfig's best match for it.
QString ResolveFontFamily(const QString& faceName);

// The template's font at `points` on a 96 dots-per-inch screen, as the dialogs use it.
QFont TemplateFont(const QString& faceName, int points);

struct DialogBaseUnits {
    int x;  // average width of the 52 letters A-Z a-z, rounded
    int y;  // the font's height
};
DialogBaseUnits BaseUnitsOf(const QFont& font);
