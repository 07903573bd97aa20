// .grp and .rmc files: exact images, round trips, refusals that leave everything as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "tests/support/fileimage.h"
#include "tests/support/script_fixture.h"

namespace fs = std::filesystem;

namespace {

// Reads through stream buffer iterators, which skip no whitespace, so the bytes come back exactly
// as stored. A file that cannot be opened gives an empty vector, which then fails the caller's
// comparison.
std::vector<unsigned char> ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates an existing file in place instead of replacing it, so the file keeps its mode and a
// link to it still leads to it.
void WriteBytes(const fs::path& p, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using fileimage::Put16;
using fileimage::Put32;

// Each test works in a folder of its own, as the current folder.
class FileTest : public ScriptFolderTest {
protected:
    // The store as bytes, to show that a refused operation changed nothing at all.
    std::vector<unsigned char> Snapshot()
    {
        // Unsigned char may view the bytes of any object, so this copy takes in cursors, flags,
        // unused slots and padding. Comparing two copies therefore needs no list of fields that
        // could fall out of date.
        const auto* p = reinterpret_cast<const unsigned char*>(&g_scriptStore);
        return {p, p + sizeof g_scriptStore};
    }

    // The message of the ScriptFileError that `act` throws; a failure naming `what` when none.
    static std::string RefusalOf(const std::function<void()>& act, const std::string& what)
    {
        // Only ScriptFileError counts as a refusal. An exception of another type passes through,
        // and the test framework reports it as a failure of the test.
        try {
            act();
        } catch (const ScriptFileError& e) {
            return e.what();
        }
        ADD_FAILURE() << what << ": not refused";
        return {};
    }

    // If the load is not refused, RefusalOf returns an empty string, in which a non-empty name is
    // not found, so the message check fails as well. The store is compared in either case. Callers
    // change the store after writing their files, so that a load that went through would show.
    void ExpectLoadRefused(CCommandList& list, const std::string& name, const std::string& why)
    {
        const auto before = Snapshot();
        EXPECT_NE(RefusalOf([&] { list.Load(name); }, why + ": load of " + name).find(name),
                  std::string::npos)
            << why << ": the message names the file";
        EXPECT_TRUE(Snapshot() == before) << why << ": the store changed";
    }
};

// Fixes the layout of a group file: 31 bytes of name, a reserved byte at 31, the count at 32, then
// twelve slots of 36 bytes from offset 36, which makes 36 + 12 * 36 = 468. In a slot the text
// starts at 0, the code is at 32 and the duration at 34.
TEST_F(FileTest, GroupFileIsTheRecordImage)
{
    single->Compose(1, 500);
    single->AddToGroup();
    single->Compose(10, 100);
    single->AddToGroup();
    store().workGroup.header.reserved = 0x5A;
    std::memset(store().workGroup.header.name, 'Q', kTextField);  // tail stays behind the new NUL
    group->Save(Gbk("转弯"));

    // Built from the documented offsets, not from the records.
    std::vector<unsigned char> expected(468, 0);
    // The name is four bytes in GBK, so the image has the name at 0 to 3, the NUL at 4, the old
    // 'Q' bytes from 5 to 30 and 0x5A at 31. A save that cleared the rest of the field or the
    // reserved byte would differ here.
    const std::string name = Gbk("转弯");
    std::memset(expected.data(), 'Q', 31);
    std::memcpy(expected.data(), name.data(), name.size());
    expected[name.size()] = 0;
    expected[31] = 0x5A;
    Put32(expected, 32, 2);
    const std::string a = Gbk("向前 500 毫秒"), b = Gbk("右后 100 毫秒");
    std::memcpy(&expected[36], a.data(), a.size());
    Put16(expected, 36 + 32, 1);
    Put16(expected, 36 + 34, 500);
    std::memcpy(&expected[72], b.data(), b.size());
    Put16(expected, 72 + 32, 10);
    Put16(expected, 72 + 34, 100);

    // The folder shows the name as the operator typed it (UTF-8 on disk), not GBK bytes.
    EXPECT_EQ(ReadBytes("转弯.grp"), expected);
    EXPECT_FALSE(fs::exists(Gbk("转弯") + ".grp"));
    EXPECT_TRUE(store().workGroupSaved);
    EXPECT_EQ(FieldText(store().workGroup.header.name), name);
}

TEST_F(FileTest, GroupRoundTripKeepsStoredNameAndEverySlot)
{
    AddCommand(1, 10);
    AddCommand(2, 20);
    AddCommand(4, 30);
    // Slot 11 is the last of the twelve and the count is 3, so this mark survives the round trip
    // only if unused slots are written and read too.
    store().workGroup.slots[11].code = 0xBEEF;  // beyond count
    group->Save("turns");
    const GroupRecord saved = store().workGroup;
    // From here the file name and the name inside the record differ, which lets the checks below
    // tell which of the two the load keeps.
    fs::rename("turns.grp", "renamed.grp");

    // The lists work on the one global store, so constructing a second list clears what `group`
    // sees as well. The command added next makes the store differ from the file before the load.
    CGroupList fresh;  // resets count, cursor and flag
    AddCommand(8, 99);
    EXPECT_EQ(group->Load("renamed"), Gbk("总共 3 项，第 1 项：向前 10 毫秒"));
    EXPECT_EQ(0, std::memcmp(&store().workGroup, &saved, sizeof saved));
    EXPECT_EQ(FieldText(store().workGroup.header.name), "turns") << "the name stored in the file";
    EXPECT_EQ(store().groupCursor, 0);
    EXPECT_TRUE(store().workGroupSaved);
}

TEST_F(FileTest, EmptyGroupFileLoadsWithCursorMinusOneAndNamesSlot0)
{
    // The count stays zero while slot 0 gets a text. The status then speaks of item 1 and shows
    // that text although the cursor is -1, and the next command added goes into slot 0 and
    // replaces it.
    std::vector<unsigned char> image(468, 0);
    const std::string t = Gbk("向后 7 毫秒");
    std::memcpy(&image[36], t.data(), t.size());
    WriteBytes("empty.grp", image);
    AddCommand(1, 10);
    EXPECT_EQ(group->Load("empty"), Gbk("总共 0 项，第 1 项：向后 7 毫秒"));
    EXPECT_EQ(store().groupCursor, -1);
    EXPECT_EQ(AddCommand(1, 5), Gbk("总共 1 项，第 1 项：向前 5 毫秒"));
}

// A program file is a 36-byte header and 100 group records of 468 bytes, 36 + 100 * 468 = 46836,
// and equals the program record in memory byte for byte. A single command takes up a whole group
// record, so slot 1 starts at 36 + 468 = 504 whatever slot 0 holds.
TEST_F(FileTest, ProgramRoundTripAndImage)
{
    single->Compose(1, 500);
    single->AddToProgram();
    AddCommand(2, 20);
    AddCommand(4, 40);
    // The save has to come before AddToProgram, which refuses a group with unsaved changes.
    group->Save("g");
    group->AddToProgram();
    program->Save(Gbk("巡逻"));

    const auto bytes = ReadBytes("巡逻.rmc");
    ASSERT_EQ(bytes.size(), 46836u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), &store().program, bytes.size()));
    // The lowest byte of the count comes first, so a small count can be read from this one byte.
    EXPECT_EQ(bytes[32], 2);  // count
    EXPECT_EQ(bytes[36 + 468 + 32], 2) << "slot 1 is the two-command group";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[36 + 468]), 1), "g");

    const auto saved = std::make_unique<ProgramRecord>(store().program);
    CProgramList fresh;
    single->AddToProgram();
    EXPECT_EQ(program->Load(Gbk("巡逻")), Gbk("总共 2 项，第 1 项：向前 500 毫秒"));
    EXPECT_EQ(0, std::memcmp(&store().program, saved.get(), sizeof(ProgramRecord)));
    EXPECT_EQ(store().programCursor, 0);
}

struct SaveRefusal {
    const char* why;
    bool emptyList;
    std::string name;
};

// The test framework finds PrintTo by argument-dependent lookup, so it must stay in the namespace
// of the type. Without it a failing case would be shown as raw bytes instead of its reason.
void PrintTo(const SaveRefusal& r, std::ostream* os)
{
    *os << r.why;
}

class SaveRefusals : public FileTest, public ::testing::WithParamInterface<SaveRefusal> {};

TEST_P(SaveRefusals, WriteNothingAndChangeNothing)
{
    const SaveRefusal& r = GetParam();
    // The rows with a bad name fill both lists first, so the name is the one thing left to refuse.
    // The empty list row uses a good name for the same reason.
    if (!r.emptyList) {
        AddCommand(1, 10);
        single->AddToProgram();
    }
    for (CCommandList* list :
         {static_cast<CCommandList*>(group.get()), static_cast<CCommandList*>(program.get())}) {
        const auto before = Snapshot();
        EXPECT_THROW(list->Save(r.name), ScriptFileError) << r.why;
        EXPECT_TRUE(Snapshot() == before) << r.why;
    }
    // The folder must hold no entry at all, so this also catches a temporary file left by a
    // refused save.
    EXPECT_TRUE(fs::is_empty(".")) << r.why;
}

// 30 bytes is the first length refused. The limit of 29 is tighter than the 31-byte name field,
// which would have room for 30 bytes and a NUL. TwentyNineByteNameIsSaved checks the other side of
// the limit.
INSTANTIATE_TEST_SUITE_P(Saves, SaveRefusals,
                         ::testing::Values(SaveRefusal{"empty list", true, "name"},
                                           SaveRefusal{"empty name", false, ""},
                                           SaveRefusal{"30-byte name", false, std::string(30, 'n')}));

TEST_F(FileTest, TwentyNineByteNameIsSaved)
{
    AddCommand(1, 10);
    const std::string name(29, 'n');
    group->Save(name);
    EXPECT_TRUE(fs::exists(name + ".grp"));
    EXPECT_EQ(FieldText(store().workGroup.header.name), name);
}

TEST_F(FileTest, SaveIntoUnwritableFolderKeepsEverything)
{
    AddCommand(1, 10);
    group->Save("keep");
    const auto oldImage = ReadBytes("keep.grp");
    // Makes the group differ from keep.grp and marks it unsaved, so a failed save that set the
    // flag or touched the old file would be noticed.
    AddCommand(2, 20);
    const auto before = Snapshot();

    // A folder that cannot be written, even by root: the name's folder is a regular file.
    WriteBytes("notafolder", {1});
    const std::string message = RefusalOf([&] { group->Save("notafolder/keep"); }, "save into a non-folder");
    EXPECT_NE(message.find("notafolder/keep.grp"), std::string::npos) << message;
    EXPECT_TRUE(Snapshot() == before);
    EXPECT_FALSE(store().workGroupSaved);

    // Root may write to a folder whatever its permission bits say, so for root the save would
    // succeed and this part is skipped.
    if (::geteuid() != 0) {
        // Taking write permission from the folder stops files from being created or renamed in it,
        // while keep.grp itself stays writable. A save that opened the old file and wrote over it
        // would succeed here and fail the test.
        fs::permissions(".", fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_THROW(group->Save("keep"), ScriptFileError);
        // Given back before the remaining checks, since entries cannot be created or removed in
        // the folder without it.
        fs::permissions(".", fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(ReadBytes("keep.grp"), oldImage) << "the previous file is intact";
        EXPECT_TRUE(Snapshot() == before);
    }
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().rfind(".korvala", 0), std::string::npos) << e.path();
}

TEST_F(FileTest, SaveReplacesAnExistingFileWhole)
{
    // The old file is longer than a group file. Writing 468 bytes over its start without
    // truncating would leave 5000 bytes, which a load refuses because of the size.
    WriteBytes("big.grp", std::vector<unsigned char>(5000, 0xCC));
    AddCommand(1, 10);
    group->Save("big");
    EXPECT_EQ(ReadBytes("big.grp").size(), 468u);
}

TEST_F(FileTest, TruncatedOrOversizedFilesAreRefused)
{
    AddCommand(1, 10);
    group->Save("whole");
    single->AddToProgram();
    program->Save("whole");
    const auto grp = ReadBytes("whole.grp");
    const auto rmc = ReadBytes("whole.rmc");
    AddCommand(2, 20);  // the state that must survive
    // Tries each length from 0 to 467, so a cut inside the header, between two slots or inside a
    // slot is refused alike.
    for (std::size_t len = 0; len < grp.size(); ++len) {
        WriteBytes("short.grp", {grp.begin(), grp.begin() + static_cast<long>(len)});
        ExpectLoadRefused(*group, "short", "grp of " + std::to_string(len) + " bytes");
    }
    auto longer = grp;
    longer.push_back(0);
    WriteBytes("long.grp", longer);
    ExpectLoadRefused(*group, "long", "grp one byte too long");
    // Lengths around the borders of the layout: nothing, one byte short of the header, the header
    // alone, one byte short of the first group, and exactly one group. 504 bytes hold the one
    // group in use, yet the load insists on the full 46836. The last two lack a whole group and a
    // single byte.
    for (std::size_t len : {std::size_t{0}, std::size_t{35}, std::size_t{36}, std::size_t{503},
                            std::size_t{504}, rmc.size() - 468, rmc.size() - 1}) {
        WriteBytes("short.rmc", {rmc.begin(), rmc.begin() + static_cast<long>(len)});
        ExpectLoadRefused(*program, "short", "rmc of " + std::to_string(len) + " bytes");
    }
}

struct BadCount {
    const char* why;
    bool programFile;
    std::size_t offset;
    std::uint32_t value;
};

void PrintTo(const BadCount& r, std::ostream* os)
{
    *os << r.why;
}

class BadCounts : public FileTest, public ::testing::WithParamInterface<BadCount> {};

// Both files are first saved in good order, then one count is overwritten. The size stays right,
// so a load can refuse the file only for that count.
TEST_P(BadCounts, AreRefused)
{
    const BadCount& r = GetParam();
    AddCommand(1, 10);
    group->Save("x");
    group->AddToProgram();
    program->Save("x");
    // Moves the store away from what the files hold, so a load that copied the record before
    // checking the count would be seen.
    AddCommand(2, 20);
    const std::string file = r.programFile ? "x.rmc" : "x.grp";
    auto bytes = ReadBytes(file);
    Put32(bytes, r.offset, r.value);
    WriteBytes(file, bytes);
    CCommandList& list = r.programFile ? static_cast<CCommandList&>(*program) : *group;
    ExpectLoadRefused(list, "x", r.why);
}

// 13 and 101 are the first counts above the 12 slots of a group and the 100 of a program.
// 0xFFFFFFFF would be -1 if taken as signed and would pass a check for the upper limit alone. The
// last row hits offset 68, the count of the program's first group, which is in use.
INSTANTIATE_TEST_SUITE_P(Counts, BadCounts,
                         ::testing::Values(BadCount{"group count 13", false, 32, 13},
                                           BadCount{"group count huge", false, 32, 0xFFFFFFFF},
                                           BadCount{"program count 101", true, 32, 101},
                                           BadCount{"group in use with count 13", true, 36 + 32, 13}));

TEST_F(FileTest, GroupBeyondProgramCountMayHoldAnything)
{
    AddCommand(1, 10);
    group->Save("x");
    group->AddToProgram();
    program->Save("x");
    auto bytes = ReadBytes("x.rmc");
    // Offset 36 + 468 * 5 + 32 = 2408 is the count of slot 5. The program's own count is 1, so
    // only slot 0 is checked, and leftovers in later slots do not make a file unreadable.
    Put32(bytes, 36 + 468 * 5 + 32, 0xFFFF);  // slot 5 is not in use
    WriteBytes("x.rmc", bytes);
    EXPECT_EQ(program->Load("x"), Gbk("总共 1 项，第 1 项：x"));
}

TEST_F(FileTest, MissingFifoDirectoryAndDeviceAreRefusedWithoutHanging)
{
    AddCommand(1, 10);
    // Opening a FIFO for reading blocks until a writer comes, and reading /dev/zero has no end. A
    // load that did not look at the kind of file first would hang the test here instead of failing
    // it.
    ASSERT_EQ(::mkfifo("pipe.grp", 0600), 0);
    fs::create_directory("dir.grp");
    ASSERT_EQ(::symlink("/dev/zero", "zero.grp"), 0);
    ExpectLoadRefused(*group, "missing", "missing file");
    ExpectLoadRefused(*group, "pipe", "FIFO");
    ExpectLoadRefused(*group, "dir", "directory");
    ExpectLoadRefused(*group, "zero", "device");
}

// Messages are UTF-8, the file's GBK name included, like every text the window shows.
TEST_F(FileTest, MessagesAreUtf8AndSayWhatIsWrong)
{
    WriteBytes("short.grp", std::vector<unsigned char>(100, 0));
    AddCommand(1, 10);
    struct Case {
        const char* why;
        std::function<void()> act;
        const char* message;
    };
    // The long name has 15 characters, which is 30 bytes in GBK and 45 in UTF-8, so the limit of
    // 29 applies to the GBK form. The group holds a command, which leaves the length as the
    // reason, while the program is still empty and is refused for that.
    const Case cases[] = {
        {"short file", [&] { group->Load("short"); },
         "无法读入“short.grp”：文件大小为 100 字节，应为 468 字节"},
        {"missing GBK name", [&] { program->Load(Gbk("转弯")); }, "无法读入“转弯.rmc”：文件不存在"},
        {"long GBK name", [&] { group->Save(Gbk("一二三四五六七八九十一二三四五")); },
         "文件名“一二三四五六七八九十一二三四五”太长，最多 29 个字节"},
        {"empty program", [&] { program->Save("p"); }, "控制程序中没有内容，不能保存"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RefusalOf(c.act, c.why), c.message) << c.why;
}

// The mask 07777 drops the file type and keeps the permission, set-ID and sticky bits. stat
// follows links, so for a link this is the mode of its target.
mode_t ModeOf(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The umask of the process, read without changing it.
mode_t CurrentUmask()
{
    // The umask call returns the old mask only by setting a new one, so the value is taken from
    // the Linux status file instead. The number after the six characters of "Umask:" is octal, and
    // stoul skips the blank before it.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    ADD_FAILURE() << "no Umask in /proc/self/status";
    return 0;
}

struct Replace {
    const char* why;
    mode_t before;  // mode of the existing file
    mode_t after;
};

void PrintTo(const Replace& r, std::ostream* os)
{
    *os << r.why;
}

class ReplacedFiles : public FileTest, public ::testing::WithParamInterface<Replace> {};

TEST_P(ReplacedFiles, KeepPermissionsButNeverSetIdBits)
{
    const Replace& r = GetParam();
    WriteBytes("g.grp", std::vector<unsigned char>(468, 0xCC));
    // chmod sets the mode exactly, whereas the mode of a newly created file is reduced by the
    // umask. The old content is not a real group, so the last check shows that the file was in
    // fact replaced.
    ASSERT_EQ(::chmod("g.grp", r.before), 0);
    AddCommand(1, 10);
    group->Save("g");
    EXPECT_EQ(ModeOf("g.grp"), r.after);
    EXPECT_NE(ReadBytes("g.grp"), std::vector<unsigned char>(468, 0xCC));
}

// Permission bits carry over as they are, even 0664, from which a usual umask of 022 would take
// the group's write bit. The set-ID and sticky bits go: 04755 becomes 0755 and 07644 becomes 0644.
INSTANTIATE_TEST_SUITE_P(Modes, ReplacedFiles,
                         ::testing::Values(Replace{"private", 0600, 0600}, Replace{"shared", 0664, 0664},
                                           Replace{"set-user-ID", 04755, 0755},
                                           Replace{"set-group-ID", 02770, 0770},
                                           Replace{"both and sticky", 07644, 0644}));

TEST_F(FileTest, NewFileGetsWhatTheUmaskLeavesAndTheUmaskStays)
{
    // A mask of 027 takes write from the group and everything from others, so 0666 becomes 0640.
    // The mask belongs to the whole process, so it is read back before the old one is restored.
    const mode_t previous = ::umask(027);
    AddCommand(1, 10);
    group->Save("new");
    single->AddToProgram();
    program->Save("new");
    EXPECT_EQ(CurrentUmask(), 027u);
    ::umask(previous);
    EXPECT_EQ(ModeOf("new.grp"), 0640u);
    EXPECT_EQ(ModeOf("new.rmc"), 0640u);
}

TEST_F(FileTest, ReadOnlyAndNonRegularFilesAreNotReplaced)
{
    AddCommand(1, 10);
    single->AddToProgram();
    // The folder itself is writable, so renaming a new file over a read-only one would succeed.
    // The save must therefore look at the mode of the existing file, and the refusal is expected
    // for root too.
    WriteBytes("ro.grp", {1, 2, 3});
    ASSERT_EQ(::chmod("ro.grp", 0444), 0);
    WriteBytes("ro.rmc", {4, 5});
    ASSERT_EQ(::chmod("ro.rmc", 0400), 0);
    ASSERT_EQ(::mkfifo("pipe.grp", 0600), 0);
    fs::create_directory("dir.rmc");
    struct Case {
        CCommandList* list;
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {group.get(), "ro", "无法保存“ro.grp”：文件为只读，未替换"},
        {program.get(), "ro", "无法保存“ro.rmc”：文件为只读，未替换"},
        {group.get(), "pipe", "无法保存“pipe.grp”：不是普通文件"},
        {program.get(), "dir", "无法保存“dir.rmc”：不是普通文件"},
    };
    for (const Case& c : cases) {
        const auto before = Snapshot();
        EXPECT_EQ(RefusalOf([&] { c.list->Save(c.name); }, c.name), c.reason);
        EXPECT_TRUE(Snapshot() == before) << c.name;
    }
    EXPECT_EQ(ReadBytes("ro.grp"), (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(ReadBytes("ro.rmc"), (std::vector<unsigned char>{4, 5}));
    EXPECT_TRUE(fs::is_fifo("pipe.grp"));
    EXPECT_TRUE(fs::is_directory("dir.rmc"));
    EXPECT_TRUE(group->Unsaved()) << "a refused save leaves the group unsaved";
}

TEST_F(FileTest, SymbolicLinksAreWrittenThroughToTheirTarget)
{
    fs::create_directories("a/b");
    WriteBytes("a/b/target.grp", std::vector<unsigned char>(468, 0xCC));
    ASSERT_EQ(::chmod("a/b/target.grp", 0640), 0);
    ASSERT_EQ(::symlink("b/target.grp", "a/hop.grp"), 0);    // relative to its own folder
    ASSERT_EQ(::symlink("a/hop.grp", "link.grp"), 0);        // a link to a link
    ASSERT_EQ(::symlink("a/b/new.grp", "dangling.grp"), 0);  // leads to no file yet
    AddCommand(1, 10);

    // Reports the name as it was asked for, link.grp, and not the target two links further on.
    EXPECT_EQ(group->OtherFileReplacedBy("link"), "link.grp");
    group->Save("link");
    EXPECT_TRUE(fs::is_symlink("link.grp"));
    EXPECT_TRUE(fs::is_symlink("a/hop.grp"));
    EXPECT_EQ(ReadBytes("a/b/target.grp").size(), 468u);
    EXPECT_EQ(0, std::memcmp(ReadBytes("a/b/target.grp").data(), &store().workGroup, 468));
    EXPECT_EQ(ModeOf("a/b/target.grp"), 0640u);
    // The file behind the link is now the group's own, by whichever name it is reached.
    EXPECT_EQ(group->OtherFileReplacedBy("a/b/target"), "");
    EXPECT_EQ(group->OtherFileReplacedBy("a/hop"), "");

    group->Save("dangling");
    EXPECT_TRUE(fs::is_symlink("dangling.grp"));
    EXPECT_EQ(ReadBytes("a/b/new.grp").size(), 468u);
    // Searches subfolders as well, because the files really written are in a/b and a temporary
    // file could be left beside them.
    for (const auto& e : fs::recursive_directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().rfind(".korvala", 0), std::string::npos) << e.path();
}

TEST_F(FileTest, OnlyTheFileLastLoadedOrSavedIsTheListsOwn)
{
    AddCommand(1, 10);
    single->AddToProgram();
    WriteBytes("a.grp", std::vector<unsigned char>(468, 0));
    WriteBytes("a.rmc", std::vector<unsigned char>(46836, 0));
    EXPECT_EQ(group->OtherFileReplacedBy("a"), "a.grp");
    EXPECT_EQ(program->OtherFileReplacedBy("a"), "a.rmc");
    EXPECT_EQ(group->OtherFileReplacedBy("fresh"), "") << "no file to replace";

    group->Save("a");
    EXPECT_EQ(group->OtherFileReplacedBy("a"), "");
    EXPECT_EQ(program->OtherFileReplacedBy("a"), "a.rmc") << "each list has its own file";
    group->Save("b");
    EXPECT_EQ(group->OtherFileReplacedBy("a"), "a.grp") << "the last file only";
    group->Load("a");
    EXPECT_EQ(group->OtherFileReplacedBy("a"), "");
    EXPECT_EQ(group->OtherFileReplacedBy("b"), "b.grp");

    // A refused load leaves the list's own file as it was.
    WriteBytes("short.grp", {1});
    EXPECT_THROW(group->Load("short"), ScriptFileError);
    EXPECT_EQ(group->OtherFileReplacedBy("a"), "");

    // The same name in another folder is another file.
    fs::create_directory("sub");
    fs::copy_file("a.grp", "sub/a.grp");
    // With sub as the current folder the same name reaches the copy. The list must know its own
    // file by more than the relative name, or it would take the copy for its own and give no
    // warning.
    fs::current_path("sub");
    EXPECT_EQ(group->OtherFileReplacedBy("a"), "a.grp");
    fs::current_path("..");

    // A refusal comes first, as the save would give it.
    EXPECT_THROW(group->OtherFileReplacedBy(""), ScriptFileError);
    // By now a.grp is the group's own file, for which the answer was the empty string. Read-only,
    // it is refused just as a save would be.
    ASSERT_EQ(::chmod("a.grp", 0444), 0);
    EXPECT_THROW(group->OtherFileReplacedBy("a"), ScriptFileError);
}

class UnsavedWork : public FileTest {};

// A step runs on the state the steps before it left, so their order matters. The two flags are
// what both lists must report after it.
struct Step {
    const char* what;
    std::function<void()> act;
    bool groupUnsaved;
    bool programUnsaved;
};

// Unsaved means there is something to lose: a change since the last save or load, and at least one
// entry left. Deleting the only entry therefore gives false, while deleting one of two gives true.
// Both lists are checked after each step, which shows that one does not disturb the other.
TEST_F(UnsavedWork, FollowsChangesSavesAndLoads)
{
    const Step steps[] = {
        {"fresh", [] {}, false, false},
        {"command added to the group", [this] { AddCommand(1, 10); }, true, false},
        {"group saved", [this] { group->Save("g"); }, false, false},
        {"group added to the program", [this] { group->AddToProgram(); }, false, true},
        {"refused addition",
         [this] {
             single->Compose(1, 0);
             single->AddToGroup();
         },
         false, true},
        {"program saved", [this] { program->Save("p"); }, false, false},
        {"second command", [this] { AddCommand(2, 20); }, true, false},
        {"one of two deleted", [this] { group->Delete(); }, true, false},
        {"group loaded", [this] { group->Load("g"); }, false, false},
        {"command added to the program",
         [this] {
             single->Compose(4, 40);
             single->AddToProgram();
         },
         false, true},
        {"failed program save", [this] { EXPECT_THROW(program->Save("no/such/p"), ScriptFileError); }, false,
         true},
        {"program loaded", [this] { program->Load("p"); }, false, false},
        {"program entry deleted", [this] { program->Delete(); }, false, false},  // the only one
        {"command added and deleted",
         [this] {
             // Two are added and one deleted, so one entry remains and the program counts as
             // unsaved.
             single->AddToProgram();
             single->AddToProgram();
             program->Delete();
         },
         false, true},
        {"only group entry deleted",
         [this] {
             group->Delete();  // loaded group of one: deleting it leaves nothing to lose
         },
         false, true},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(group->Unsaved(), s.groupUnsaved) << s.what;
        EXPECT_EQ(program->Unsaved(), s.programUnsaved) << s.what;
    }
}

struct RefusalCase {
    const char* what;
    std::function<void()> prepare;
    Refusal toGroup, commandToProgram, groupToProgram, test;
};

TEST_F(UnsavedWork, RefusalsNameTheReasonTheOperationChangesNothing)
{
    auto fillGroup = [this] {
        for (int i = 0; i < kGroupSlots; ++i)
            AddCommand(1, 10);
    };
    auto fillProgram = [this] {
        for (int i = 0; i < kProgramSlots; ++i)
            single->AddToProgram();
    };
    // Where several reasons could apply, the table fixes which one is named. A group emptied after
    // its save reports GroupEmpty and not GroupNotSaved, since deleting the only entry keeps the
    // saved flag. The 0 ms command counts as no command.
    const RefusalCase cases[] = {
        {"nothing composed", [] {}, Refusal::NoCommand, Refusal::NoCommand, Refusal::GroupNotSaved,
         Refusal::NoCommand},
        {"0 ms command", [this] { single->Compose(1, 0); }, Refusal::NoCommand, Refusal::NoCommand,
         Refusal::GroupNotSaved, Refusal::NoCommand},
        {"command, unsaved group", [this] { AddCommand(1, 10); }, Refusal::None, Refusal::None,
         Refusal::GroupNotSaved, Refusal::None},
        {"full group, saved",
         [&] {
             fillGroup();
             group->Save("full");
         },
         Refusal::GroupFull, Refusal::None, Refusal::None, Refusal::None},
        {"saved group emptied",
         [this] {
             AddCommand(1, 10);
             group->Save("one");
             group->Delete();
         },
         Refusal::None, Refusal::None, Refusal::GroupEmpty, Refusal::None},
        {"full program, saved group",
         [&] {
             AddCommand(1, 10);
             group->Save("g");
             fillProgram();
         },
         Refusal::None, Refusal::ProgramFull, Refusal::ProgramFull, Refusal::None},
    };
    for (const RefusalCase& c : cases) {
        // Calls the base class directly and so passes over the folder setup of FileTest. Files
        // saved by earlier rows stay, but the store starts anew.
        ScriptTest::SetUp();  // a fresh store and lists, in the same folder
        c.prepare();
        EXPECT_EQ(single->AddToGroupRefusal(), c.toGroup) << c.what;
        EXPECT_EQ(single->AddToProgramRefusal(), c.commandToProgram) << c.what;
        EXPECT_EQ(group->AddToProgramRefusal(), c.groupToProgram) << c.what;
        EXPECT_EQ(single->TestRefusal(), c.test) << c.what;
        // A refusal is exactly when the operation changes nothing.
        const auto before = Snapshot();
        // The group goes to the program before the command goes to the group. The other way round,
        // the added command would mark the group unsaved and spoil this check.
        const bool addedGroup = !group->AddToProgram().empty();
        EXPECT_EQ(addedGroup, c.groupToProgram == Refusal::None) << c.what;
        if (!addedGroup) {
            EXPECT_TRUE(Snapshot() == before) << c.what;
        }
        // Taken anew, since the step above may rightly have changed the program.
        const auto beforeAdd = Snapshot();
        const bool added = !single->AddToGroup().empty();
        EXPECT_EQ(added, c.toGroup == Refusal::None) << c.what;
        if (!added) {
            EXPECT_TRUE(Snapshot() == beforeAdd) << c.what;
        }
    }
}

}  // namespace
