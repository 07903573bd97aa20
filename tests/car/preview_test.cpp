/*
 * Checks how group (.grp) and program (.rmc) files are read for a preview. Most tests build a file
 * image in memory, write it to a temporary directory and read it back into a `PreviewFile`, whose
 * groups can then be turned into a route. The others feed in files with a wrong size, count, type
 * or extension and compare the whole error message. Names are stored in GBK and come out as UTF-8.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <fstream>

#include "car/preview.h"
#include "script/gbk.h"
#include "tests/support/fileimage.h"
#include "tests/support/wire.h"

namespace {

using fileimage::Group;
using wire::Bytes;

const std::string kTurnsGbk = "\xD7\xAA\xCD\xE4";  // 转弯

std::string WriteFile(const QTemporaryDir& dir, const std::string& name, const Bytes& bytes)
{
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(Preview, GroupFileReadsNameAndCountedCommandsOnly)
{
    QTemporaryDir dir;
    // Slots above the count hold leftovers that must not be driven.
    Group g{kTurnsGbk, {{5, 1000}, {1, 500}, {2, 700}}, 2};
    car::PreviewFile file;
    std::string error;
    ASSERT_TRUE(car::ReadPreviewFile(WriteFile(dir, "t.grp", fileimage::GroupImage(g)), &file, &error))
        << error;
    EXPECT_FALSE(file.program);
    EXPECT_EQ(file.name, "转弯");
    ASSERT_EQ(file.groups.size(), 1u);
    EXPECT_EQ(file.groups[0].steps, (std::vector<route::Step>{{5, 1000}, {1, 500}}));
}

TEST(Preview, ProgramFileGivesOneLegPerGroup)
{
    QTemporaryDir dir;
    const Bytes image = fileimage::ProgramImage(
        "\xB2\xE2\xCA\xD4\xB3\xCC\xD0\xF2",  // 测试程序
        {{"a", {{1, 1000}}}, {kTurnsGbk, {{4, 1000}, {1, 1000}}}, {"empty", {}}, {"unused", {{2, 9}}}}, 3);
    car::PreviewFile file;
    std::string error;
    ASSERT_TRUE(car::ReadPreviewFile(WriteFile(dir, "p.RMC", image), &file, &error)) << error;
    EXPECT_TRUE(file.program);
    EXPECT_EQ(file.name, "测试程序");
    ASSERT_EQ(file.groups.size(), 3u);
    EXPECT_EQ(file.groups[1].name, "转弯");
    const route::Route route = car::PreviewRoute(file);
    ASSERT_EQ(route.Legs().size(), 3u);
    // A group without steps still gets its leg, which keeps the legs in step with the group
    // numbers.
    EXPECT_EQ(route.Legs()[2].group, 3);
    // Group 1 drives 1000 ms to (0, 500); group 2 turns left on the spot for 1000 ms, then drives
    // 500 mm to (-500, 500). The turn counts towards the 3000 ms but not towards the 1000 mm.
    EXPECT_NEAR(route.GetPose().x, -500, 1e-6);
    EXPECT_NEAR(route.GetPose().y, 500, 1e-6);
    EXPECT_NEAR(route.TotalMs(), 3000, 1e-9);
    EXPECT_NEAR(route.DistanceMm(), 1000, 1e-9);
}

struct Refusal {
    const char* name;
    const char* file;
    Bytes bytes;
    const char* reason;  // after 无法预览“path”：
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class PreviewRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PreviewRefusal, DamagedFileIsRefusedWithAClearMessage)
{
    const Refusal& r = GetParam();
    QTemporaryDir dir;
    const std::string path = WriteFile(dir, r.file, r.bytes);
    car::PreviewFile file;
    // A marker to show that a refused file leaves the name already in the caller's object alone.
    file.name = "untouched";
    std::string error;
    EXPECT_FALSE(car::ReadPreviewFile(path, &file, &error));
    EXPECT_EQ(error, "无法预览“" + path + "”：" + r.reason);
    EXPECT_EQ(file.name, "untouched");
}

Bytes Resized(Bytes b, std::size_t n)
{
    b.resize(n, 0);
    return b;
}

// The extension picks the expected layout, so a 468-byte group image named p.rmc is measured
// against 46836 bytes. Two counts sit just over their limits, 13 commands against 12 and 101
// groups against 100; 0x7FFFFFFF is the largest signed 32-bit value. Messages number the groups
// from 1.
INSTANTIATE_TEST_SUITE_P(
    Files, PreviewRefusal,
    ::testing::Values(Refusal{"ShortGroup", "g.grp", Resized(fileimage::GroupImage({"g", {{1, 1}}}), 467),
                              "文件大小为 467 字节，应为 468 字节"},
                      Refusal{"LongGroup", "g.grp", Resized(fileimage::GroupImage({"g", {{1, 1}}}), 469),
                              "文件大小为 469 字节，应为 468 字节"},
                      Refusal{"EmptyGroupFile", "g.grp", {}, "文件大小为 0 字节，应为 468 字节"},
                      Refusal{"GroupCountThirteen", "g.grp", fileimage::GroupImage({"g", {{1, 1}}, 13}),
                              "命令数 13 超过 12"},
                      Refusal{"ProgramAsGroupSize", "p.rmc", fileimage::GroupImage({"g", {{1, 1}}}),
                              "文件大小为 468 字节，应为 46836 字节"},
                      Refusal{"ProgramCount101", "p.rmc",
                              fileimage::ProgramImage("p", {{"g", {{1, 1}}}}, 101), "项数 101 超过 100"},
                      Refusal{"ProgramGroupCountHuge", "p.rmc",
                              fileimage::ProgramImage("p", {{"g", {{1, 1}}}, {"h", {{1, 1}}, 0x7FFFFFFF}}),
                              "第 2 项的命令数 2147483647 超过 12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Preview, GroupBeyondTheProgramsCountIsNotLookedAt)
{
    QTemporaryDir dir;
    // The count of 1 ends the check after the first group, so the 500 commands claimed by the
    // second cause no refusal.
    const Bytes image = fileimage::ProgramImage("p", {{"g", {{1, 1}}}, {"junk", {{1, 1}}, 500}}, 1);
    car::PreviewFile file;
    std::string error;
    EXPECT_TRUE(car::ReadPreviewFile(WriteFile(dir, "p.rmc", image), &file, &error)) << error;
    EXPECT_EQ(file.groups.size(), 1u);
}

TEST(Preview, OtherExtensionsAndMissingFilesAreRefused)
{
    car::PreviewFile file;
    std::string error;
    // The name alone decides here: the message is about the extension, whether or not such a file
    // exists.
    EXPECT_FALSE(car::ReadPreviewFile("/tmp/x.txt", &file, &error));
    EXPECT_EQ(error, "“/tmp/x.txt”不是 .grp 或 .rmc 文件");
    EXPECT_FALSE(car::ReadPreviewFile("/nonexistent/x.grp", &file, &error));
    EXPECT_EQ(error, "无法预览“/nonexistent/x.grp”：文件不存在");
}

TEST(Preview, WhatIsNoRegularFileOrTooBigIsRefusedWithoutReadingIt)
{
    QTemporaryDir dir;
    const std::vector<fileimage::Unreadable> table =
        fileimage::MakeUnreadableScriptFiles(dir.path().toStdString());
    ASSERT_EQ(table.size(), 4u);
    for (const fileimage::Unreadable& row : table) {
        car::PreviewFile file;
        std::string error;
        EXPECT_FALSE(car::ReadPreviewFile(row.path, &file, &error));
        EXPECT_EQ(error, "无法预览“" + row.path + "”：" + row.reason);
    }
}

TEST(Preview, NameWithoutNulShowsAll31BytesAndBadGbkIsReplaced)
{
    Bytes image = fileimage::GroupImage({"", {}});
    for (int i = 0; i < 31; ++i)
        image[i] = 'A';
    car::PreviewFile file;
    std::string error;
    // `false` selects the group layout. No NUL stands among the 31 letters, so the name has to end
    // by length alone.
    ASSERT_TRUE(car::ParsePreviewImage(image, false, &file, &error)) << error;
    EXPECT_EQ(file.name, std::string(31, 'A'));
    // 0xFF is not valid here and becomes U+FFFD, EF BF BD in UTF-8. The literals are split because
    // the hex escape would take the following b as another digit.
    EXPECT_EQ(GbkToUtf8("a\xFF"
                        "b"),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
