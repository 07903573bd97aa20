#include "link/porttexts.h"

#include <algorithm>

#include "link/devicepath.h"
#include "link/netaddress.h"

namespace {

QStringList Known(const SerialPortInfo& port)
{
    QStringList known;
    for (const QString& s : {port.description, port.manufacturer})
        if (!s.isEmpty())
            known << s;
    return known;
}

}  // namespace

QStringList PortListing(const PortMap& map)
{
    static const char* const kWhy[] = {"environment", "saved", "automatic", "fallback"};
    qsizetype width = 0;
    for (const PortMapping& m : map)
        width = std::max(width, ShownDevice(m.device).size());

    QStringList lines;
    for (const PortMapping& m : map) {
        QStringList details;
        if (m.source == PortSource::Environment)
            details << QStringLiteral("KORVALA_COM%1").arg(m.port);
        if (m.found) {
            details << Known(*m.found);
            if (!m.found->serialNumber.isEmpty())
                details << QStringLiteral("serial ") + m.found->serialNumber;
            if (!m.found->byId.isEmpty())
                details << QStringLiteral("by-id ") + m.found->byId;
        } else if (IsNetAddress(m.device)) {
            details << QStringLiteral("network bridge");
        } else if (m.source != PortSource::Environment) {
            // A variable may name a pseudo-terminal, which no lister shows but which works.
            details << QStringLiteral("not connected");
        }
        QString line = QStringLiteral("COM%1  %2  %3")
                           .arg(m.port)
                           .arg(ShownDevice(m.device).leftJustified(width),
                                QString::fromLatin1(kWhy[int(m.source)]).leftJustified(11));
        if (!details.isEmpty())
            line += QStringLiteral("  ") + details.join(QStringLiteral(", "));
        lines << line.trimmed();
    }
    return lines;
}

QString PortMeaning(const PortMapping& m)
{
    switch (m.source) {
    case PortSource::Environment:
        return QStringLiteral("%1（环境变量 KORVALA_COM%2）").arg(ShownDevice(m.device)).arg(m.port);
    case PortSource::Saved:
        if (IsNetAddress(m.device))
            return QStringLiteral("%1（已指定，网络串口）").arg(m.device);
        return m.found ? QStringLiteral("%1（已指定）").arg(m.device)
                       : QStringLiteral("%1（已指定，未连接）").arg(m.device);
    case PortSource::Automatic:
        return QStringLiteral("%1（自动）").arg(m.device);
    case PortSource::Fallback:
        break;
    }
    return m.found ? QStringLiteral("%1（默认）").arg(m.device)
                   : QStringLiteral("%1（默认，未找到）").arg(m.device);
}

QString PortToolTip(const PortMapping& m)
{
    QStringList lines;
    if (!m.found) {
        if (IsNetAddress(m.device))
            return QStringLiteral("网络串口 %1").arg(m.device);
        if (m.source == PortSource::Environment)
            return QStringLiteral("%1\n由环境变量 KORVALA_COM%2 指定").arg(ShownDevice(m.device)).arg(m.port);
        lines << QStringLiteral("未连接设备");
        if (m.source == PortSource::Saved)
            lines << QStringLiteral("串口设置中指定的设备：%1").arg(m.device);
        return lines.join(QLatin1Char('\n'));
    }
    const SerialPortInfo& p = *m.found;
    lines << m.device;
    if (!p.description.isEmpty())
        lines << QStringLiteral("说明：") + p.description;
    if (!p.manufacturer.isEmpty())
        lines << QStringLiteral("制造商：") + p.manufacturer;
    if (!p.serialNumber.isEmpty())
        lines << QStringLiteral("序列号：") + p.serialNumber;
    if (!p.byId.isEmpty())
        lines << QStringLiteral("by-id：") + p.byId;
    switch (m.source) {
    case PortSource::Environment:
        lines << QStringLiteral("由环境变量 KORVALA_COM%1 指定").arg(m.port);
        break;
    case PortSource::Saved:
        lines << QStringLiteral("在串口设置中指定");
        break;
    case PortSource::Automatic:
        lines << QStringLiteral("自动选择");
        break;
    case PortSource::Fallback:
        break;
    }
    return lines.join(QLatin1Char('\n'));
}
