/*
 * Reads an operator's text as a COM number in any case, then as a network address, then as a
 * device path, and gives a reason when it is none.
 */
#include "portname.h"

#include "netaddress.h"
#include "portmap.h"

std::optional<PortName> ReadPortName(const QString& text, QString* why)
{
    const QString upper = text.toUpper();
    bool ok = false;
    const int n = upper.startsWith(QLatin1String("COM")) ? upper.mid(3).toInt(&ok) : 0;
    if (ok && n >= kFirstPort && n <= kLastPort)
        return PortName{static_cast<short>(n), {}};
    // Tried before the path test: a malformed address contains slashes and would otherwise pass as
    // a device.
    if (IsNetAddress(text)) {
        if (!ParseNetAddress(text, why))
            return std::nullopt;
        return PortName{1, text};
    }
    if (!ok && text.contains(QLatin1Char('/')))
        return PortName{1, text};
    if (why)
        *why = QStringLiteral(
                   "端口 %1 无效：只能是 COM1 到 COM8、一个设备，或 tcp://主机:端口、"
                   "rfc2217://主机:端口。")
                   .arg(text);
    return std::nullopt;
}
