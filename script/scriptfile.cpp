#include "scriptfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "commandlist.h"
#include "gbk.h"
#include "gbk_texts.h"

namespace {

GbkString Reason(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return gbk::kNoSuchFile;
    case EACCES:
    case EPERM:
        return gbk::kNoAccess;
    case ENOSPC:
    case EDQUOT:
        return gbk::kDiskFull;
    case EROFS:
        return gbk::kReadOnlyFs;
    default:
        return gbk::kSystemError + std::to_string(err) + " (" + std::strerror(err) + ")";
    }
}

[[noreturn]] void Fail(const char* prefix, const GbkString& path, const GbkString& reason)
{
    throw ScriptFileError(prefix + path + gbk::kCloseQuoteColon + reason);
}

GbkString FolderOf(const GbkString& path)
{
    const auto slash = path.rfind('/');
    if (slash == GbkString::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t NewFileMode(const GbkString& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;  // a replaced file keeps its permissions
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool WriteAll(int fd, const unsigned char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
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

}  // namespace

void WriteRecordFile(const GbkString& gbkPath, const void* data, std::size_t size)
{
    const std::string path = FileSystemName(gbkPath);
    GbkString tmpl = FolderOf(path) + "/.korvala-save-XXXXXX";
    std::vector<char> tmp(tmpl.begin(), tmpl.end());
    tmp.push_back('\0');
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        Fail(gbk::kCannotSave, gbkPath, Reason(errno));

    int err = 0;
    if (::fchmod(fd, NewFileMode(path)) != 0 ||
        !WriteAll(fd, static_cast<const unsigned char*>(data), size) || ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmp.data(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmp.data());
        Fail(gbk::kCannotSave, gbkPath, Reason(err));
    }
}

GbkString ReadFileImage(const std::string& fsPath, void* data, std::size_t size)
{
    // Non-blocking so that a FIFO or a device named like a script file cannot hang the reader.
    const int fd = ::open(fsPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Reason(errno);

    std::vector<unsigned char> image(size);
    GbkString reason;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = Reason(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = gbk::kNotRegular;
    } else if (static_cast<std::size_t>(st.st_size) != size) {
        reason = gbk::kSizeIs + std::to_string(st.st_size) + gbk::kBytesShouldBe + std::to_string(size) +
                 gbk::kBytes;
    } else {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t r = ::read(fd, image.data() + got, size - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                reason = Reason(errno);
                break;
            }
            if (r == 0) {  // shrank under us
                reason = gbk::kSizeIs + std::to_string(got) + gbk::kBytesShouldBe + std::to_string(size) +
                         gbk::kBytes;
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

void ReadRecordFile(const GbkString& path, void* data, std::size_t size)
{
    const GbkString reason = ReadFileImage(FileSystemName(path), data, size);
    if (!reason.empty())
        Fail(gbk::kCannotLoad, path, reason);
}

void RefuseRecordFile(const GbkString& path, const GbkString& reason)
{
    Fail(gbk::kCannotLoad, path, reason);
}

void CheckSaveRequest(std::uint32_t count, const char* emptyReason, const GbkString& name)
{
    constexpr std::size_t kMaxName = 29;
    if (count == 0)
        throw ScriptFileError(emptyReason);
    if (name.empty())
        throw ScriptFileError(gbk::kNameMissing);
    if (name.size() > kMaxName)
        throw ScriptFileError(gbk::kNameQuote + name + gbk::kNameTooLong);
}
