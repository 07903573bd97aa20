/*
 * Builds the Chinese wording for COM mappings and keeps no state of its own. The listing, the
 * dialog text and the tooltip each take finished mappings and branch on the source, on whether a
 * lister found the device and on whether it is a network address. The hint instead asks
 * PortEnvironment() directly, since it is given only a number. The helpers at the top supply the
 * shared words and the column arithmetic.
 */
#include "link/porttexts.h"

#include <algorithm>

#include "link/devicepath.h"
#include "link/netaddress.h"

namespace {

// Why a COM number means its device, in the listing and the settings dialog alike.
const char* const kWhy[] = {"环境变量", "已指定", "自动", "默认"};

// The enumerator's value is the index into kWhy, so the table must keep the order of PortSource
// and gain an entry with each new source; otherwise this reads the wrong word or past the end.
QString Why(PortSource source)
{
    return QString::fromUtf8(kWhy[int(source)]);
}

constexpr char kNotConnected[] = "未连接";
constexpr char kNetworkPort[] = "网络串口";

// Empty fields are dropped here so that the joined details never show a separator with nothing
// beside it.
QStringList Known(const SerialPortInfo& port)
{
    QStringList known;
    for (const QString& s : {port.description, port.manufacturer})
        if (!s.isEmpty())
            known << s;
    return known;
}

// How many terminal columns `text` takes: Chinese characters take two.
qsizetype Columns(const QString& text)
{
    qsizetype n = 0;
    // The loop sees UTF-16 units: a character outside the basic plane arrives as two surrogates,
    // each counted as 1, which still makes 2. "自动" gives 4.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        n += wide ? 2 : 1;
    }
    return n;
}

QString PadTo(const QString& text, qsizetype columns)
{
    // The lower bound of 0 leaves text already wider than the column whole instead of asking for a
    // negative number of spaces.
    return text + QString(std::max<qsizetype>(0, columns - Columns(text)), QLatin1Char(' '));
}

}  // namespace

QStringList PortListing(const PortMap& map)
{
    // Both widths must be known before the first line is built. The reason column is measured over
    // the whole table, so it is 8 columns ("环境变量") whichever sources occur.
    qsizetype deviceWidth = 0;
    qsizetype whyWidth = 0;
    for (const PortMapping& m : map)
        deviceWidth = std::max(deviceWidth, Columns(ShownDevice(m.device)));
    for (const char* why : kWhy)
        whyWidth = std::max(whyWidth, Columns(QString::fromUtf8(why)));

    QStringList lines;
    for (const PortMapping& m : map) {
        QStringList details;
        if (m.source == PortSource::Environment)
            details << QStringLiteral("KORVALA_COM%1").arg(m.port);
        if (m.found) {
            details << Known(*m.found);
            if (!m.found->serialNumber.isEmpty())
                details << QStringLiteral("序列号 ") + m.found->serialNumber;
            if (!m.found->byId.isEmpty())
                details << QStringLiteral("by-id ") + m.found->byId;
        } else if (IsNetAddress(m.device)) {
            details << QString::fromUtf8(kNetworkPort);
        } else if (m.source != PortSource::Environment) {
            // A variable may name a pseudo-terminal, which no lister shows but which works.
            details << QString::fromUtf8(kNotConnected);
        }
        // Device and reason go in through one arg call, so a percent sign followed by a digit in a
        // device name is not taken for a placeholder.
        QString line = QStringLiteral("COM%1  %2  %3")
                           .arg(m.port)
                           .arg(PadTo(ShownDevice(m.device), deviceWidth), PadTo(Why(m.source), whyWidth));
        if (!details.isEmpty())
            line += QStringLiteral("  ") + details.join(QStringLiteral("，"));
        // Without details the line ends in the reason's padding, four spaces after "自动", which
        // trimming removes.
        lines << line.trimmed();
    }
    return lines;
}

// A saved /dev/ttyUSB0 that is not found reads "/dev/ttyUSB0（已指定，未连接）".
QString PortMeaning(const PortMapping& m)
{
    QString why = Why(m.source);
    switch (m.source) {
    case PortSource::Environment:
        why += QStringLiteral(" KORVALA_COM%1").arg(m.port);
        return QStringLiteral("%1（%2）").arg(ShownDevice(m.device), why);
    case PortSource::Saved:
        if (IsNetAddress(m.device))
            why += QStringLiteral("，") + QString::fromUtf8(kNetworkPort);
        else if (!m.found)
            why += QStringLiteral("，") + QString::fromUtf8(kNotConnected);
        break;
    case PortSource::Automatic:
        break;
    case PortSource::Fallback:
        if (!m.found)
            why += QStringLiteral("，未找到");
        break;
    }
    return QStringLiteral("%1（%2）").arg(m.device, why);
}

QString PortToolTip(const PortMapping& m)
{
    QStringList lines;
    if (!m.found) {
        if (IsNetAddress(m.device))
            return QStringLiteral("网络串口 %1").arg(m.device);
        if (m.source == PortSource::Environment)
            return ShownDevice(m.device) + QLatin1Char('\n') + NamedByEnvironment(m.port);
        // Only a saved mapping names its missing device; an automatic or fallback one shows just
        // the first line.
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
        lines << NamedByEnvironment(m.port);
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

QString NamedByEnvironment(short port)
{
    return QStringLiteral("由环境变量 KORVALA_COM%1 指定").arg(port);
}

QString NoDeviceHint(short port, const NoDeviceWords& words)
{
    // The three parts are joined without separators, so the caller's words must bring their own
    // punctuation.
    if (PortEnvironment().contains(port))
        return words.subject + NamedByEnvironment(port) + words.mendVariable;
    return words.giveDevice;
}
