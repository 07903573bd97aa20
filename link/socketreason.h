// Why a socket failed, in the words of the system's reasons: Qt names network errors in
// English of its own, which no strerror text matches.
#pragma once

#include <QAbstractSocket>
#include <QString>

#include <cerrno>

#include "script/reason.h"

inline QString SocketReason(QAbstractSocket::SocketError error)
{
    int err = 0;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        err = ECONNREFUSED;
        break;
    case QAbstractSocket::RemoteHostClosedError:
        err = ECONNRESET;
        break;
    case QAbstractSocket::SocketAccessError:
        err = EACCES;
        break;
    case QAbstractSocket::SocketResourceError:
        err = EMFILE;
        break;
    case QAbstractSocket::SocketTimeoutError:
        err = ETIMEDOUT;
        break;
    case QAbstractSocket::NetworkError:
        err = ENETUNREACH;
        break;
    case QAbstractSocket::AddressInUseError:
        err = EADDRINUSE;
        break;
    case QAbstractSocket::SocketAddressNotAvailableError:
        err = EADDRNOTAVAIL;
        break;
    case QAbstractSocket::UnsupportedSocketOperationError:
        err = EAFNOSUPPORT;
        break;
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("找不到主机");
    default:
        return QStringLiteral("网络错误 %1").arg(int(error));
    }
    return QString::fromStdString(SystemReason(err));
}
