// Text at the window's edge: GBK bytes in the members, Unicode in the controls; the
// decimal field reading; the name taken from a chosen file.
#include <gtest/gtest.h>

#include "console/consoledlg.h"
#include "console/dialog.h"
#include "script/gbktext.h"

namespace {

struct GbkCase {
    const char* unicode;  // UTF-8
    const char* gbk;
};

const GbkCase kGbkCases[] = {
    {"", ""},
    {"route", "route"},
    {"向前 500 毫秒", "\xcf\xf2\xc7\xb0 500 \xba\xc1\xc3\xeb"},
    {"总共 1 项，第 1 项：", "\xd7\xdc\xb9\xb2 1 \xcf\xee\xa3\xac\xb5\xda 1 \xcf\xee\xa3\xba"},
    {"€", "\x80"},  // code page 936 has the euro sign at 0x80
};

TEST(GbkText, ConvertsBothWaysForTextCodePage936Holds)
{
    for (const auto& c : kGbkCases) {
        SCOPED_TRACE(c.unicode);
        EXPECT_EQ(ToGbk(QString::fromUtf8(c.unicode)), GbkString(c.gbk));
        EXPECT_EQ(FromGbk(c.gbk), QString::fromUtf8(c.unicode));
        EXPECT_TRUE(UnstorableInGbk(QString::fromUtf8(c.unicode)).isEmpty());
    }
}

TEST(GbkText, NamesEachCharacterCodePage936CannotHoldOnce)
{
    const QString text = QString::fromUtf8("路线😀ab😀ĀŁ");
    EXPECT_EQ(UnstorableInGbk(text), QString::fromUtf8("😀ĀŁ"));
    // The members never silently hold such a name: the lost characters become '?'.
    EXPECT_EQ(ToGbk(text), GbkString("\xc2\xb7\xcf\xdf?ab???"));
}

TEST(GbkText, BytesThatAreNotGbkShowAsReplacementCharacters)
{
    // A lead byte cut from its trail byte, at the end and in the middle.
    EXPECT_EQ(FromGbk("\xc2\xb7\xcf"), QString::fromUtf8("路\uFFFD"));
    EXPECT_EQ(FromGbk("a\xff"
                      "b"),
              QString::fromUtf8("a\uFFFDb"));
    EXPECT_EQ(FromGbk(std::string_view("a\0b", 3)), QString::fromUtf8("a") + QChar(0) + QLatin1Char('b'));
}

struct DecimalCase {
    const char* text;
    std::optional<std::int32_t> value;
};

const DecimalCase kDecimalCases[] = {
    {"0", 0},
    {"250", 250},
    {"  42\t", 42},
    {"+7", 7},
    {"-5", -5},
    {"-0", 0},
    {"70000", 70000},
    {"2147483647", 2147483647},
    {"-2147483648", std::numeric_limits<std::int32_t>::min()},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"", std::nullopt},
    {"  ", std::nullopt},
    {"-", std::nullopt},
    {"12a", std::nullopt},
    {"1 2", std::nullopt},
    {"1.5", std::nullopt},
    {"word", std::nullopt},
    {"０", std::nullopt},  // full-width digits are not digits of a number here
};

TEST(DecimalField, ReadsWholeNumbersOfThirtyTwoBitsOnly)
{
    for (const auto& c : kDecimalCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDecimal(QString::fromUtf8(c.text)), c.value);
    }
}

TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero)
{
    EXPECT_EQ(MulDiv(342, 11, 4), 941);  // 940.5
    EXPECT_EQ(MulDiv(238, 24, 8), 714);
    EXPECT_EQ(MulDiv(13, 11, 4), 36);  // 35.75
    EXPECT_EQ(MulDiv(1, 1, 4), 0);     // 0.25
    EXPECT_EQ(MulDiv(-342, 11, 4), -941);
}

struct ChosenNameCase {
    const char* fileName;
    const char* name;  // GBK
};

const ChosenNameCase kChosenNames[] = {
    {"turns.grp", "turns"},
    {"route.txt", "route"},  // through "All files": the .grp beside it is loaded
    {"a.rmc", "a"},
    {"abcd", ""},  // four bytes or fewer: no name
    {".grp", ""},
    {"abc", ""},
    {"archive.tar.gz", "archive.ta"},
    {"路线.grp", "\xc2\xb7\xcf\xdf"},
    {"路线.格", "\xc2\xb7\xcf"},  // bytes are cut, not characters
};

TEST(ChosenFile, NameIsTheGbkFileNameWithoutItsLastFourBytes)
{
    for (const auto& c : kChosenNames) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(NameFromChosenFile(QString::fromUtf8(c.fileName)), GbkString(c.name));
    }
}

}  // namespace
