#include "route/routefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace car {

namespace {

std::string Failure(const std::string& path, int err)
{
    return "cannot write " + path + ": " + std::strerror(err);
}

bool WriteAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The file a write to `path` should replace: `path`, or what its symbolic link names.
// Empty with `error` set when that is taken by something other than a regular file.
std::string Target(const std::string& path, std::string* error)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return path;  // not there yet: created
    std::string target = path;
    if (S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) {
            if (errno != ENOENT) {
                *error = Failure(path, errno);
                return {};
            }
            return path;  // a dangling link is replaced by the file
        }
        target = resolved;
        if (::stat(target.c_str(), &st) != 0)
            return target;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "cannot write " + path + ": not a regular file";
        return {};
    }
    return target;
}

}  // namespace

bool CheckRouteTarget(const std::string& path, std::string* error)
{
    return !Target(path, error).empty();
}

bool WriteFileAtomically(const std::string& path, const std::string& data, std::string* error)
{
    const std::string target = Target(path, error);
    if (target.empty())
        return false;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string name = folder + "/.korvala-route-XXXXXX";
    std::vector<char> tmp(name.begin(), name.end());
    tmp.push_back('\0');
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = Failure(path, errno);
        return false;
    }
    // The drawing keeps the permissions of the file it replaces; a new one gets the usual.
    struct stat st {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    int err = 0;
    if (::fchmod(fd, mode) != 0 || !WriteAll(fd, data.data(), data.size()) || ::fsync(fd) != 0)
        err = errno ? errno : EIO;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmp.data(), target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(tmp.data());
        *error = Failure(path, err);
        return false;
    }
    return true;
}

bool WriteRouteFile(const Route& route, const std::string& title, const std::string& path, std::string* error)
{
    const QString name = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    if (!IsRouteFileName(name)) {
        *error = path + ": the route file must end in .svg or .png";
        return false;
    }
    const bool png = name.endsWith(".png", Qt::CaseInsensitive);
    return WriteFileAtomically(path, RouteFileData(route, title, png), error);
}

}  // namespace car
