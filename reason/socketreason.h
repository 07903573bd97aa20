// Why a socket failed, in the words of the system's reasons: Qt names network errors in
// English of its own, which no strerror text matches. Every text about a bridge's connection
// that an operator reads is made here.
#pragma once

#include <QAbstractSocket>
#include <QString>

#include <cerrno>
#include <utility>

#include "reason/reason.h"

inline QString SocketReason(QAbstractSocket::SocketError error)
{
    using E = QAbstractSocket::SocketError;
    // The errno behind each error Qt reports for a system call that failed.
    static constexpr std::pair<E, int> kErrno[] = {
        {E::ConnectionRefusedError, ECONNREFUSED},
        {E::RemoteHostClosedError, ECONNRESET},
        {E::SocketAccessError, EACCES},
        {E::SocketResourceError, EMFILE},
        {E::SocketTimeoutError, ETIMEDOUT},
        {E::NetworkError, ENETUNREACH},
        {E::AddressInUseError, EADDRINUSE},
        {E::SocketAddressNotAvailableError, EADDRNOTAVAIL},
        {E::UnsupportedSocketOperationError, EAFNOSUPPORT},
    };
    for (const auto& [qt, err] : kErrno)
        if (qt == error)
            return QString::fromStdString(SystemReason(err));
    if (error == E::HostNotFoundError)
        return QStringLiteral("找不到主机");
    return QStringLiteral("网络错误 %1").arg(int(error));
}

// Why connecting to `where` ("host:port") failed.
inline QString ConnectFailure(QAbstractSocket::SocketError error, const QString& where, const QString& host)
{
    using E = QAbstractSocket::SocketError;
    const QString system = SocketReason(error);
    switch (error) {
    case E::ConnectionRefusedError:
        return QStringLiteral("%1 拒绝连接（那里没有服务在等待连接）。").arg(where);
    case E::HostNotFoundError:
        return QStringLiteral("找不到主机 %1。").arg(host);
    case E::NetworkError:
        return QStringLiteral("无法到达 %1（%2）。").arg(where, system);
    case E::SocketAccessError:
        return QStringLiteral("不允许连接 %1（%2）。").arg(where, system);
    default:
        return QStringLiteral("无法连接 %1（%2）。").arg(where, system);
    }
}

// Connecting to `where` took longer than `seconds`.
inline QString ConnectTimedOut(const QString& where, int seconds)
{
    return QStringLiteral("连接 %1 超时：%2 秒内没有应答。").arg(where).arg(seconds);
}

// Why a connection that was made ended.
inline QString ConnectionLost(QAbstractSocket::SocketError error)
{
    using E = QAbstractSocket::SocketError;
    switch (error) {
    case E::RemoteHostClosedError:
        return QStringLiteral("对方关闭了连接");
    case E::SocketTimeoutError:
        return QStringLiteral("对方没有应答（%1）").arg(SocketReason(error));
    default:
        return SocketReason(error);
    }
}
