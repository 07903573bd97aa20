// A port as an operator writes it, on a command line or in a roster: COM1 to COM8 (the
// console's numbering, KORVALA_COMn naming the device), a device path, or a network bridge's
// address (tcp://host:port, rfc2217://host:port).
#pragma once

#include <QString>

#include <optional>

struct PortName {
    short com = 1;   // the COM number, when no device is named
    QString device;  // the device or address named outright; empty: COMn
};

// What `text` names; nothing, and the reason in `why` (Chinese), when it is none of those.
std::optional<PortName> ReadPortName(const QString& text, QString* why = nullptr);
