// The Chinese font: over fontconfig set-ups made in a temporary folder, the family chosen
// draws Simplified forms, and with no Chinese font the start-up message names the package.
#include <gtest/gtest.h>

#include <QDate>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>

#include "desktop/chinese.h"
#include "tests/support/fontsetup.h"

namespace {

struct FontCase {
    const char* setup;
    const char* family;  // empty: no family draws Chinese
};

class ChineseFamilyChoice : public testing::TestWithParam<FontCase> {};

TEST_P(ChineseFamilyChoice, SimplifiedFormsOverJapaneseKoreanAndTraditional)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString conf =
        fonttest::MakeFontSetup(dir.path(), fonttest::FamiliesOf(QString::fromLatin1(GetParam().setup)));
    ASSERT_FALSE(conf.isEmpty()) << "fonts missing for " << GetParam().setup << " (run tools/deps)";
    FcConfig* config = FcConfigCreate();
    ASSERT_TRUE(
        FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(conf.toUtf8().constData()), FcTrue));
    ASSERT_TRUE(FcConfigBuildFonts(config));

    const QString family = desktop::ChineseFamily(config);
    EXPECT_EQ(family.toStdString(), GetParam().family);
    FcConfigDestroy(config);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, ChineseFamilyChoice,
    testing::Values(
        // Noto CJK is one collection of Japanese, Korean, Simplified and Traditional faces.
        FontCase{"noto", "Noto Sans CJK SC"}, FontCase{"wqy", "WenQuanYi Micro Hei"},
        FontCase{"both", "Noto Sans CJK SC"}, FontCase{"none", ""}),
    [](const testing::TestParamInfo<FontCase>& info) { return std::string(info.param.setup); });

TEST(NoChineseFont, TheMessageNamesTheProgramAndThePackage)
{
    const QString text = desktop::NoChineseFontMessage(QStringLiteral("korvala"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("korvala: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("apt install fonts-noto-cjk"))) << text.toStdString();
    // Drawable without a Chinese font.
    for (QChar c : text)
        EXPECT_LT(c.unicode(), 0x80) << text.toStdString();
}

// Under LANG=C.UTF-8 (a server, a fresh container) the dialogs' dates, sizes and file types
// are in Chinese too, not only their buttons.
TEST(ChineseDesktop, DatesAndSizesFollowTheChineseTextsWhateverTheSystemLocale)
{
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "chinese_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    ASSERT_NE(QLocale::system().language(), QLocale::Chinese) << "the system locale is C here";
    const QString noFont = desktop::PrepareChineseDesktop(app, QStringLiteral("chinese_test"));
    if (!noFont.isEmpty())
        GTEST_SKIP() << "no Chinese font: Qt's texts stay English, and so do its dates";
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    EXPECT_EQ(QLocale().monthName(1), QString::fromUtf8("一月"));
    EXPECT_EQ(QLocale().toString(QDate(2027, 1, 3), QLocale::ShortFormat), QStringLiteral("2027/1/3"));
}

}  // namespace
