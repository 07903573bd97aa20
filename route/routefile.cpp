#include "route/routefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <climits>
#include <optional>

#include "reason/reason.h"
#include "script/scriptfile.h"

namespace route {

namespace {

std::string Failure(const std::string& path, const std::string& reason)
{
    return "无法写入“" + path + "”：" + reason;
}

// The file a write to `path` should replace: `path`, or what its symbolic links lead to (a
// link to a name not taken yet makes that name). Empty with `error` set when that is taken by
// something other than a regular file.
std::string Target(const std::string& path, std::string* error)
{
    std::string target = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0)
            return target;  // not there yet: created
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode)) {
                *error = Failure(path, "不是普通文件");
                return {};
            }
            return target;
        }
        if (links == 40) {
            *error = Failure(path, SystemReason(ELOOP));
            return {};
        }
        char next[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), next, sizeof next - 1);
        if (n < 0) {
            *error = Failure(path, SystemReason(errno));
            return {};
        }
        const std::string link(next, static_cast<std::size_t>(n));
        const std::size_t slash = target.rfind('/');
        // A relative link is read from the folder the link is in.
        target =
            link.front() == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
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
        *error = Failure(path, SystemReason(err));
        return false;
    }
    return true;
}

bool WriteRouteFile(const Route& route, const std::string& title, const std::string& path, std::string* error)
{
    const QString name = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    if (!IsRouteFileName(name)) {
        *error = Failure(path, "路线文件的名字须以 .svg 或 .png 结尾");
        return false;
    }
    const bool png = name.endsWith(".png", Qt::CaseInsensitive);
    return WriteFileAtomically(path, RouteFileData(route, title, png), error);
}

}  // namespace route
