#include "link/devicepath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>

namespace {

// The text `bytes` are, when they are UTF-8 and give back exactly those bytes.
std::optional<QString> ExactUtf8(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// The file Qt SerialPort opens for a port name: a bare name is a device under /dev.
QByteArray SystemLocation(const QByteArray& name)
{
    if (name.startsWith('/') || name.startsWith("./") || name.startsWith("../"))
        return name;
    return "/dev/" + name;
}

QByteArray RealPath(const QByteArray& path)
{
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray out(resolved);
    std::free(resolved);
    return out;
}

// One slot per variable, so that the descriptor held for one is reused at the next look.
std::array<CDevicePath, kPortCount>& EnvironmentPaths()
{
    static std::array<CDevicePath, kPortCount> paths;
    return paths;
}

}  // namespace

QString CDevicePath::Name(const QByteArray& path)
{
    if (std::optional<QString> text = ExactUtf8(path)) {
        Release();
        return *text;
    }
    m_shown = QString::fromUtf8(path);
    const QByteArray location = SystemLocation(path);
    struct stat now {};
    if (::stat(location.constData(), &now) != 0) {
        Release();
        return m_shown;  // opening it fails as a missing device, as the bytes would
    }
    if (std::optional<QString> real = ExactUtf8(RealPath(location)); real && !real->isEmpty()) {
        Release();
        return *real;
    }
    // Still the file held (not unplugged and plugged in again since): the same name.
    if (m_fd >= 0 && now.st_dev == m_device && now.st_ino == m_inode)
        return m_alias;
    Release();
    const int fd = ::open(location.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return m_shown;
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
        ::close(fd);
        return m_shown;
    }
    m_fd = fd;
    m_device = held.st_dev;
    m_inode = held.st_ino;
    // Opening /proc/self/fd/N opens the file the descriptor refers to, afresh.
    m_alias = QStringLiteral("/proc/self/fd/%1").arg(fd);
    return m_alias;
}

void CDevicePath::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_alias.clear();
}

PortTable PortEnvironment()
{
    PortTable table;
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        const QByteArray variable = "KORVALA_COM" + QByteArray::number(port);
        const char* value = std::getenv(variable.constData());
        const QString name =
            EnvironmentPaths()[port - kFirstPort].Name(value ? QByteArray(value) : QByteArray());
        if (!name.isEmpty())
            table[port] = name;
    }
    return table;
}

QString ShownDevice(const QString& device)
{
    if (!device.isEmpty())
        for (const CDevicePath& path : EnvironmentPaths())
            if (path.Alias() == device)
                return path.Shown();
    return device;
}
