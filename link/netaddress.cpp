#include "netaddress.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

const QString kRawScheme = QStringLiteral("tcp://");
const QString kTelnetScheme = QStringLiteral("rfc2217://");

std::optional<NetAddress> Refuse(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

}  // namespace

QString NetAddress::HostPort() const
{
    // The host is stored without brackets, and only IPv6 has colons: "::1" with port 5000 gives
    // "[::1]:5000".
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}

QString NetAddress::Text() const
{
    return (kind == Kind::Raw ? kRawScheme : kTelnetScheme) + HostPort();
}

bool IsNetAddress(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(text).hasMatch();
}

std::optional<NetAddress> ParseNetAddress(const QString& text, QString* why)
{
    NetAddress a;
    QString rest;
    if (text.startsWith(kRawScheme, Qt::CaseInsensitive)) {
        a.kind = NetAddress::Kind::Raw;
        rest = text.mid(kRawScheme.size());
    } else if (text.startsWith(kTelnetScheme, Qt::CaseInsensitive)) {
        a.kind = NetAddress::Kind::Rfc2217;
        rest = text.mid(kTelnetScheme.size());
    } else {
        return Refuse(
            why, QStringLiteral("地址“%1”无效：只能是 tcp://主机:端口 或 rfc2217://主机:端口。").arg(text));
    }

    // Group 1 is a bracketed host, group 2 a plain one, which may hold no colon; five digits at
    // most keep toInt from overflowing.
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9._-]+)):([0-9]{1,5})$)"));
    const QRegularExpressionMatch m = form.match(rest);
    if (!m.hasMatch())
        return Refuse(why, QStringLiteral("地址“%1”无效：应为 主机:端口，例如 %2。")
                               .arg(text, text.left(text.indexOf(QLatin1String("://")) + 3) +
                                              QStringLiteral("192.168.4.1:23")));
    const bool bracketed = !m.captured(1).isEmpty();
    a.host = bracketed ? m.captured(1) : m.captured(2);
    if (bracketed && QHostAddress(a.host).protocol() != QAbstractSocket::IPv6Protocol)
        return Refuse(why, QStringLiteral("地址“%1”无效：方括号中应为 IPv6 地址。").arg(text));
    const int port = m.captured(3).toInt();
    // Five digits can still be too many: 99999 matches the pattern but does not fit quint16.
    if (port < 1 || port > 65535)
        return Refuse(why, QStringLiteral("地址“%1”无效：端口应在 1 到 65535 之间。").arg(text));
    a.port = static_cast<quint16>(port);
    return a;
}
