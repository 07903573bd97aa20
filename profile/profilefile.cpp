// A car profile read from its file, as every program that takes `--car FILE` reads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "profile/carprofile.h"
#include "reason/reason.h"

namespace profile {

std::string ReadSmallFile(const std::string& fsPath, const char* kind, std::string* text)
{
    // A profile or a plan is a few hundred bytes: a name that is no regular file (a FIFO, a
    // device) or a huge one is refused rather than waited on or read whole.
    constexpr off_t kMostBytes = 1 << 20;
    const int fd = ::open(fsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    const char* why = nullptr;
    int err = 0;
    if (fd < 0)
        err = errno;
    else if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        why = "不是普通文件";
    else if (st.st_size > kMostBytes)
        why = "文件太大";
    std::string bytes;
    if (fd >= 0 && !err && !why) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                err = n < 0 ? errno : 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    if (fd >= 0)
        ::close(fd);
    if (err || why)
        return std::string("无法读取") + kind + "“" + fsPath + "”：" +
               (why ? std::string(why) + (st.st_size > kMostBytes ? std::string("，不像") + kind : "")
                    : SystemReason(err));
    *text = std::move(bytes);
    return {};
}

bool ReadProfileFile(const std::string& fsPath, CarProfile* car, std::string* error)
{
    std::string text;
    if (std::string why = ReadSmallFile(fsPath, "车型文件", &text); !why.empty()) {
        *error = std::move(why);
        return false;
    }
    auto read = ReadProfile(text);
    if (const auto* bad = std::get_if<TextError>(&read)) {
        *error = ErrorText(fsPath, *bad);
        return false;
    }
    *car = std::get<CarProfile>(std::move(read));
    return true;
}

}  // namespace profile
