#include "desktop/chinese.h"

#include <QFont>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRawFont>
#include <QSet>
#include <QTranslator>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

namespace desktop {

namespace {

// Families whose forms are those of Simplified Chinese, best first.
constexpr const char* kSimplifiedFamilies[] = {
    "Noto Sans CJK SC",  "WenQuanYi Micro Hei", "Source Han Sans SC", "Source Han Sans CN",
    "Noto Serif CJK SC", "Source Han Serif SC", "WenQuanYi Zen Hei",  "AR PL UMing CN",
    "AR PL UKai CN",     "Droid Sans Fallback",
};

// A font that holds these draws the console's texts: 命令 控制 执行 遥控车.
bool CoversChinese(FcPattern* font)
{
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !chars)
        return false;
    for (FcChar32 c : {0x547Du, 0x4EE4u, 0x63A7u, 0x5236u, 0x6267u, 0x884Cu, 0x9065u, 0x8F66u})
        if (!FcCharSetHasChar(chars, c))
            return false;
    return true;
}

// The first family names of the fonts matching `pattern` that draw Chinese.
std::vector<QString> ChineseFamilies(FcConfig* config, FcPattern* pattern)
{
    std::vector<QString> families;
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
    if (!objects)
        return families;
    if (FcFontSet* set = FcFontList(config, pattern, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* family = nullptr;
            if (CoversChinese(set->fonts[i]) &&
                FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                families.push_back(QString::fromUtf8(reinterpret_cast<const char*>(family)));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    return families;
}

// The first of the Simplified families that is installed and that `accept` takes; empty when none.
QString FirstSimplifiedFamily(FcConfig* config, const std::function<bool(const QString&)>& accept)
{
    for (const char* name : kSimplifiedFamilies) {
        FcPattern* pattern = FcPatternCreate();
        if (!pattern)
            return {};
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
        const bool found = !ChineseFamilies(config, pattern).empty();
        FcPatternDestroy(pattern);
        if (found && accept(QString::fromUtf8(name)))
            return QString::fromUtf8(name);
    }
    return {};
}

QString FindChineseFamily(FcConfig* config)
{
    if (const QString family = FirstSimplifiedFamily(config, [](const QString&) { return true; });
        !family.isEmpty())
        return family;
    // No family known to be Simplified: any that holds the characters, one named for
    // Simplified Chinese (SC, CN, GB) first, in a fixed order.
    FcPattern* any = FcPatternCreate();
    if (!any)
        return {};
    std::vector<QString> families = ChineseFamilies(config, any);
    FcPatternDestroy(any);
    if (families.empty())
        return {};
    auto simplified = [](const QString& f) {
        return f.contains(QLatin1String(" SC")) || f.contains(QLatin1String(" CN")) ||
               f.contains(QLatin1String("GB"));
    };
    std::sort(families.begin(), families.end(), [&](const QString& a, const QString& b) {
        if (simplified(a) != simplified(b))
            return simplified(a);
        return a < b;
    });
    return families.front();
}

// A PDF tells a reader which character each glyph stands for by the first character the font
// draws with it; fonts that draw a Kangxi or CJK radical (U+2E80 to U+2FDF) with the very glyph
// of its ideograph then give 一 back as ⼀ and 门 as ⻔.
bool GivesIdeographsBack(const QString& family)
{
    const QRawFont font = QRawFont::fromFont(QFont(family));
    if (!font.isValid())
        return false;
    QString radicals, ideographs;
    for (char16_t c = 0x2E80; c <= 0x2FDF; ++c)
        radicals += QChar(c);
    for (char16_t c = 0x4E00; c <= 0x9FFF; ++c)
        ideographs += QChar(c);
    QSet<quint32> shared;
    for (const quint32 glyph : font.glyphIndexesForString(radicals))
        if (glyph != 0)
            shared.insert(glyph);
    for (const quint32 glyph : font.glyphIndexesForString(ideographs))
        if (shared.contains(glyph))
            return false;
    return true;
}

}  // namespace

QString DocumentChineseFamily()
{
    static const QString family = [] {
        const QString console = ChineseFamily();
        if (console.isEmpty() || GivesIdeographsBack(console))
            return console;
        const QString other = FirstSimplifiedFamily(nullptr, GivesIdeographsBack);
        return other.isEmpty() ? console : other;
    }();
    return family;
}

QString ChineseFamily(FcConfig* config)
{
    if (config)
        return FindChineseFamily(config);
    // The process's fonts do not change while it runs.
    static const QString family = FindChineseFamily(nullptr);
    return family;
}

QString NoChineseFontMessage(const QString& program)
{
    return QStringLiteral(
               "%1: no font that draws Chinese is installed, so the texts show as boxes.\n"
               "Install one and start again: sudo apt install %2")
        .arg(program, QString::fromLatin1(kChineseFontPackage));
}

bool LoadQtChinese(QGuiApplication& app)
{
    auto* translator = new QTranslator(&app);
    // qt_zh_CN brings the catalogues it names (qtbase_zh_CN among them).
    if (!translator->load(QStringLiteral("qt_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

QString PrepareChineseDesktop(QGuiApplication& app, const QString& program)
{
    const QString family = ChineseFamily();
    // Without a Chinese font Qt's own texts stay English, readable at least.
    if (family.isEmpty())
        return NoChineseFontMessage(program);
    LoadQtChinese(app);
    // Dates, sizes and file types in Qt's dialogs follow the default locale, which is the
    // system's (English under LANG=C.UTF-8): the texts around them are Chinese, so are they.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QFont font = QGuiApplication::font();
    font.setFamilies({family});
    QGuiApplication::setFont(font);
    return {};
}

}  // namespace desktop
