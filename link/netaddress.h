// The address of a network serial bridge, which may stand wherever a device is named:
// tcp://HOST:PORT (the bytes as they are) or rfc2217://HOST:PORT (telnet with the
// serial-port option). HOST is a name, an IPv4 address or an IPv6 address in brackets.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct NetAddress {
    enum class Kind { Raw, Rfc2217 };
    Kind kind = Kind::Raw;
    QString host;
    quint16 port = 0;
    // "127.0.0.1:5000", "[::1]:5000": what messages name.
    QString HostPort() const;
    // The address as it is written: "tcp://127.0.0.1:5000".
    QString Text() const;
    friend bool operator==(const NetAddress&, const NetAddress&) = default;
};

// Whether `text` is meant as a network address (it names a scheme) rather than a device.
bool IsNetAddress(const QString& text);
// The address `text` names; nothing, and the reason in `why` (Chinese), when it is malformed.
std::optional<NetAddress> ParseNetAddress(const QString& text, QString* why = nullptr);
