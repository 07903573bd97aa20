// Device paths as the operator gives them (KORVALA_COMn), bytes and all, turned into names
// that Qt SerialPort opens as those very files.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include "link/portmap.h"

// A device path given as bytes, which need not be UTF-8, turned into a name that Qt SerialPort
// opens as that very file. Qt takes names as text and passes them on as UTF-8, so other bytes
// would name another file.
class CDevicePath {
public:
    CDevicePath() = default;
    ~CDevicePath() { Release(); }
    CDevicePath(const CDevicePath&) = delete;
    CDevicePath& operator=(const CDevicePath&) = delete;

    // `path` as Qt SerialPort reads a name (relative to /dev unless it starts with / ./ ../):
    // UTF-8 bytes as they are; otherwise the real path of the file, when that is UTF-8 (its
    // lock file is then the device's own); otherwise /proc/self/fd/N for a descriptor held
    // here, at most one, reused while the path still leads to the same file. A path that leads
    // nowhere comes back as text, U+FFFD for the bytes that are not UTF-8, and fails to open.
    QString Name(const QByteArray& path);
    // The held /proc/self/fd name, empty when none is held.
    const QString& Alias() const { return m_alias; }
    // The path given, U+FFFD for the bytes that are not UTF-8: what a person recognises.
    const QString& Shown() const { return m_shown; }

private:
    void Release();

    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QString m_alias;
    QString m_shown;
};

// KORVALA_COM1 to KORVALA_COM8 as they are set now, each as the name that opens the file its
// bytes name (see CDevicePath).
PortTable PortEnvironment();
// What to show for the device name `device`: the variable's path for a /proc/self/fd name
// held for one, otherwise the name itself.
QString ShownDevice(const QString& device);
