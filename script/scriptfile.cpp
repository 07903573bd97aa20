#include "scriptfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "commandlist.h"
#include "gbk.h"
#include "reason/reason.h"

namespace {

constexpr char kCannotSave[] = "无法保存“";
constexpr char kCannotLoad[] = "无法读入“";
constexpr char kNotRegular[] = "不是普通文件";
constexpr char kReadOnly[] = "文件为只读，未替换";

// `shown`: the file's name as the message shows it (UTF-8).
[[noreturn]] void FailShown(const char* prefix, const std::string& shown, const std::string& reason)
{
    throw ScriptFileError(prefix + shown + "”：" + reason);
}

[[noreturn]] void Fail(const char* prefix, const GbkString& path, const std::string& reason)
{
    FailShown(prefix, GbkToUtf8(path), reason);
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const unsigned char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = EIO;  // no progress and no reason given
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Names are GBK bytes like every text of the model; the file system names files in UTF-8,
// so "巡逻.rmc" is what the folder shows. Bytes that are not GBK are used as they are.
std::string FileSystemName(const GbkString& path)
{
    bool exact = false;
    std::string utf8 = GbkToUtf8(path, &exact);
    return exact ? utf8 : path;
}

// The file a save of `path` (file-system form) writes: `path` itself, or for a symbolic
// link the file it leads to, which need not exist yet.
std::string FollowLinks(const std::string& shown, std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            FailShown(kCannotSave, shown, SystemReason(n < 0 ? errno : ENAMETOOLONG));
        const std::string to(target.data(), static_cast<std::size_t>(n));
        path = to.front() == '/' ? to : FolderOf(path) + "/" + to;
    }
    FailShown(kCannotSave, shown, SystemReason(ELOOP));
}

std::string CanonicalPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string canonical(resolved);
    std::free(resolved);
    return canonical;
}

// Refuses to replace `target` (no links left) when it is not a regular file or is read-only,
// also for a user whom the permission bits do not stop. Returns whether it exists.
bool CheckReplaceable(const std::string& shown, const std::string& target, struct stat& st)
{
    if (::stat(target.c_str(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        FailShown(kCannotSave, shown, kNotRegular);
    if ((st.st_mode & 0222) == 0)
        FailShown(kCannotSave, shown, kReadOnly);
    if (::access(target.c_str(), W_OK) != 0)
        FailShown(kCannotSave, shown, errno == EACCES ? std::string(kReadOnly) : SystemReason(errno));
    return true;
}

// Creates a temporary file beside `target`. The kernel applies the umask to `mode`.
int CreateTemporary(const std::string& target, const char* stem, mode_t mode, std::string& name)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        name = FolderOf(target) + "/" + stem + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes the rename itself durable. A file system that cannot sync a folder is no error.
int SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;  // a folder we may write but not read: nothing more can be done
    int err = 0;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        err = errno;
    ::close(fd);
    return err;
}

}  // namespace

int ReplaceFileContents(const std::string& target, const char* tempStem, const void* data, std::size_t size,
                        std::optional<mode_t> keepMode)
{
    std::string tmp;
    const int fd = CreateTemporary(target, tempStem, keepMode ? 0600 : 0666, tmp);
    if (fd < 0)
        return errno;

    int err = 0;
    if ((keepMode && ::fchmod(fd, *keepMode) != 0) ||
        !WriteAll(fd, static_cast<const unsigned char*>(data), size) || ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0)
        ::unlink(tmp.c_str());
    return err;
}

std::string WriteRecordFile(const GbkString& gbkPath, const void* data, std::size_t size)
{
    return WriteFileAs(FileSystemName(gbkPath), GbkToUtf8(gbkPath), data, size);
}

std::string WriteFileAs(const std::string& fsPath, const std::string& shown, const void* data,
                        std::size_t size)
{
    const std::string target = FollowLinks(shown, fsPath);
    struct stat old {};
    const bool replacing = CheckReplaceable(shown, target, old);
    // A replaced file keeps its permissions, but never set-user-ID, set-group-ID or sticky.
    const std::optional<mode_t> keepMode =
        replacing ? std::optional<mode_t>(old.st_mode & 0777) : std::nullopt;
    if (const int err = ReplaceFileContents(target, ".korvala-save-", data, size, keepMode); err != 0)
        FailShown(kCannotSave, shown, SystemReason(err));
    if (const int syncErr = SyncFolder(FolderOf(target)); syncErr != 0)
        FailShown(kCannotSave, shown, SystemReason(syncErr));
    return CanonicalPath(target);
}

std::string SizeReason(long long actual, std::size_t expected)
{
    return "文件大小为 " + std::to_string(actual) + " 字节，应为 " + std::to_string(expected) + " 字节";
}

std::string GroupCountReason(std::uint32_t count, std::uint32_t item)
{
    const std::string what = "命令数 " + std::to_string(count) + " 超过 " + std::to_string(kGroupSlots);
    return item == 0 ? what : "第 " + std::to_string(item) + " 项的" + what;
}

std::string ProgramCountReason(std::uint32_t count)
{
    return "项数 " + std::to_string(count) + " 超过 " + std::to_string(kProgramSlots);
}

std::string ImageReason(const GroupRecord& group)
{
    return group.header.count > kGroupSlots ? GroupCountReason(group.header.count) : std::string();
}

std::string ImageReason(const ProgramRecord& program)
{
    const std::uint32_t count = program.header.count;
    if (count > kProgramSlots)
        return ProgramCountReason(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (const std::uint32_t n = program.slots[i].header.count; n > kGroupSlots)
            return GroupCountReason(n, i + 1);
    }
    return {};
}

std::string ReadFileImage(const std::string& fsPath, void* data, std::size_t size)
{
    // Non-blocking so that a FIFO or a device named like a script file cannot hang the reader.
    const int fd = ::open(fsPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return SystemReason(errno);

    std::vector<unsigned char> image(size);
    std::string reason;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = SystemReason(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = kNotRegular;
    } else if (static_cast<std::size_t>(st.st_size) != size) {
        reason = SizeReason(st.st_size, size);
    } else {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t r = ::read(fd, image.data() + got, size - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                reason = SystemReason(errno);
                break;
            }
            if (r == 0) {  // shrank under us
                reason = SizeReason(static_cast<long long>(got), size);
                break;
            }
            got += static_cast<std::size_t>(r);
        }
    }
    ::close(fd);
    if (reason.empty())
        std::memcpy(data, image.data(), size);
    return reason;
}

std::string ReadRecordFile(const GbkString& gbkPath, void* data, std::size_t size)
{
    const std::string path = FileSystemName(gbkPath);
    const std::string reason = ReadFileImage(path, data, size);
    if (!reason.empty())
        Fail(kCannotLoad, gbkPath, reason);
    return CanonicalPath(path);
}

void RefuseRecordFile(const GbkString& path, const std::string& reason)
{
    Fail(kCannotLoad, path, reason);
}

void CheckSaveRequest(std::uint32_t count, const char* emptyReason, const GbkString& name)
{
    constexpr std::size_t kMaxName = 29;
    if (count == 0)
        throw ScriptFileError(emptyReason);
    if (name.empty())
        throw ScriptFileError("请先输入文件名");
    if (name.size() > kMaxName)
        throw ScriptFileError("文件名“" + GbkToUtf8(name) + "”太长，最多 29 个字节");
}

GbkString OtherFileReplacedBy(const GbkString& path, const std::string& ownFile)
{
    const std::string target = FollowLinks(GbkToUtf8(path), FileSystemName(path));
    struct stat st {};
    if (!CheckReplaceable(GbkToUtf8(path), target, st))
        return {};
    return CanonicalPath(target) == ownFile ? GbkString() : path;
}

GbkString NameOfChosenFile(std::string_view utf8, bool* exact)
{
    const GbkString bytes = Utf8ToGbk(utf8, exact);
    return bytes.size() <= 4 ? GbkString() : bytes.substr(0, bytes.size() - 4);
}
