// A car profile read from its file, as every program that takes `--car FILE` reads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "profile/carprofile.h"
#include "reason/reason.h"

namespace profile {

bool ReadProfileFile(const std::string& fsPath, CarProfile* car, std::string* error)
{
    // A profile is a few hundred bytes: a name that is no regular file (a FIFO, a device) or a
    // huge one is refused rather than waited on or read whole.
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
        why = "文件太大，不像车型文件";
    std::string text;
    if (fd >= 0 && !err && !why) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                err = n < 0 ? errno : 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    if (fd >= 0)
        ::close(fd);
    if (err || why) {
        *error = "无法读取车型文件“" + fsPath + "”：" + (why ? std::string(why) : SystemReason(err));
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
