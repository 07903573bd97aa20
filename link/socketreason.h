// Why a socket failed, in the words of the system's reasons: Qt names network errors in
// English of its own, which no strerror text matches.
#pragma once

#include <QAbstractSocket>
#include <QString>

#include <cerrno>
#include <utility>

#include "script/reason.h"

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
