#include "route/routefile.h"

#include <sys/stat.h>

#include <QString>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "script/scriptfile.h"

namespace car {

namespace {

std::string Failure(const std::string& path, int err)
{
    return "cannot write " + path + ": " + std::strerror(err);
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
    // The drawing keeps the permissions of the file it replaces; a new one gets the usual.
    struct stat st {};
    const std::optional<mode_t> keepMode =
        ::stat(target.c_str(), &st) == 0 ? std::optional<mode_t>(st.st_mode & 07777) : std::nullopt;
    if (const int err = ReplaceFileContents(target, ".korvala-route-", data.data(), data.size(), keepMode);
        err != 0) {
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
