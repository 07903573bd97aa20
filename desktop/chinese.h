// Chinese on the desktop: a font with Simplified forms, and Qt's own texts in Chinese.
#pragma once

#include <QString>

#include <fontconfig/fontconfig.h>

class QGuiApplication;

namespace desktop {

// The Debian package that brings a font with Simplified Chinese forms.
inline constexpr const char* kChineseFontPackage = "fonts-noto-cjk";

// The installed family that draws Simplified Chinese in its own forms: a Simplified
// Chinese family when there is one (Noto Sans CJK SC, WenQuanYi Micro Hei, Source Han Sans
// SC, ...), never the Japanese, Korean or Traditional face of a collection; otherwise any
// family that holds the Chinese characters; empty when no font can draw them. `config` is
// fontconfig's configuration to ask, null for the process's own.
QString ChineseFamily(FcConfig* config = nullptr);

// The family for Chinese text written into documents (the handout's PDF): ChineseFamily's when
// a PDF reader gives back the characters drawn with it, otherwise the first Simplified family
// installed that does (some CJK fonts share each radical's glyph with its ideograph, and a PDF
// then gives 一 back as ⼀), otherwise ChineseFamily's all the same. Needs a QGuiApplication.
QString DocumentChineseFamily();

// Said at start when ChineseFamily finds nothing. In English: without a Chinese font a
// Chinese text would be drawn as boxes.
QString NoChineseFontMessage(const QString& program);

// Loads Qt's Simplified Chinese translations for its own dialogs. False when the
// translations are not installed.
bool LoadQtChinese(QGuiApplication& app);

// Both of the above for a program: Qt in Chinese, the application font set to
// ChineseFamily. When there is no Chinese font, Qt stays in English (a Chinese button
// would be boxes) and NoChineseFontMessage is returned; else empty.
QString PrepareChineseDesktop(QGuiApplication& app, const QString& program);

}  // namespace desktop
