#include "car/listen.h"

#include <netdb.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "reason/reason.h"
#include "reason/socketreason.h"

namespace car {

std::optional<ListenAddress> ParseListenAddress(const QString& text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    ListenAddress a;
    if (!ok || port < 0 || port > 65535 || host.isEmpty())
        return std::nullopt;
    a.port = static_cast<quint16>(port);
    if (a.host.setAddress(host))
        return a;
    // A name (localhost, the machine's own): looked up once, at the start, an IPv4 address
    // first. The command line is read before Qt is up, so the system looks it up.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    const addrinfo* chosen = found;
    for (const addrinfo* i = found; i; i = i->ai_next)
        if (i->ai_family == AF_INET) {
            chosen = i;
            break;
        }
    a.host = QHostAddress(chosen->ai_addr);
    ::freeaddrinfo(found);
    return a;
}

TcpListener::TcpListener(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TcpListener::OnConnection);
}

TcpListener::~TcpListener()
{
    // The notifiers go before the descriptor they watch is closed.
    m_notifier.reset();
    m_writable.reset();
    if (m_terminal >= 0)
        ::close(m_terminal);
}

bool TcpListener::Start(const std::string& ptyPath, const ListenAddress& at, std::string* error)
{
    m_terminal = ::open(ptyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_terminal < 0) {
        *error = "无法打开 " + ptyPath + "：" + SystemReason(errno);
        return false;
    }
    if (!m_server.listen(at.host, at.port)) {
        *error = "无法在 " + at.host.toString().toStdString() + ":" + std::to_string(at.port) +
                 " 上等待连接：" + SocketReason(m_server.serverError()).toStdString();
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_terminal, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TcpListener::FromLine);
    m_writable = std::make_unique<QSocketNotifier>(m_terminal, QSocketNotifier::Write);
    // A terminal is writable nearly all the time, so this notifier would fire without end. ToLine
    // enables it only while bytes wait.
    m_writable->setEnabled(false);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &TcpListener::ToLine);
    return true;
}

QString TcpListener::Address() const
{
    const QHostAddress host = m_server.serverAddress();
    const QString shown = host.protocol() == QAbstractSocket::IPv6Protocol
                              ? QStringLiteral("[%1]").arg(host.toString())
                              : host.toString();
    // Asks the server for its port, as the one requested may have been 0.
    return QStringLiteral("tcp://%1:%2").arg(shown).arg(m_server.serverPort());
}

void TcpListener::OnConnection()
{
    while (QTcpSocket* next = m_server.nextPendingConnection()) {
        // The newest connection wins, as on a bridge that drops a client it lost sight of.
        if (m_client) {
            Q_EMIT Note(QStringLiteral("网络连接 %1 被新的连接取代").arg(m_client->peerAddress().toString()));
            m_client->abort();
            m_client->deleteLater();
        }
        m_client = next;
        // What the old client still had waiting must not run into the new client's first frame.
        m_toLine.clear();
        m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(next, &QTcpSocket::readyRead, this, &TcpListener::FromClient);
        // m_client is a QPointer, so it turns null by itself once the socket is deleted.
        connect(next, &QTcpSocket::disconnected, next, &QObject::deleteLater);
        Q_EMIT Note(QStringLiteral("网络连接来自 %1").arg(next->peerAddress().toString()));
        // A fresh open of the line, so the car drops a frame the last client left unfinished.
        const int reopened = ::open(ttyname(m_terminal), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // The open alone is the signal; m_terminal stays open, so this close does not hang up the
        // line.
        if (reopened >= 0)
            ::close(reopened);
    }
}

void TcpListener::FromLine()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_terminal, buffer, sizeof buffer);
        // The descriptor is non-blocking, so the loop ends here once the terminal is drained.
        if (n <= 0)
            return;
        // With nobody connected the car's answers go nowhere, as on an unplugged line.
        if (m_client && m_client->state() == QAbstractSocket::ConnectedState)
            m_client->write(buffer, n);
    }
}

void TcpListener::FromClient()
{
    if (m_client)
        m_toLine += m_client->readAll();
    ToLine();
}

void TcpListener::ToLine()
{
    // The car reads its side from this same loop: what the terminal cannot take now waits
    // for it to be writable, never for the car.
    while (!m_toLine.isEmpty()) {
        const ssize_t n = ::write(m_terminal, m_toLine.constData(), static_cast<size_t>(m_toLine.size()));
        if (n > 0)
            m_toLine.remove(0, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    // Runs after every attempt, so the notifier is on exactly while something is left to write.
    m_writable->setEnabled(!m_toLine.isEmpty());
}

}  // namespace car
