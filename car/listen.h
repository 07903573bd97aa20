// The car reached over the network without a bridge of its own: a TCP port on which one
// connection at a time gets the car's line, raw, as a Wi-Fi serial module would serve it.
// It sits on the far side of the car's pseudo-terminal, so the car itself is unchanged and
// each new connection is a fresh open of the line.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>
#include <string>

namespace car {

// "HOST:PORT" ("[::1]:PORT" for IPv6), HOST a name or an address; port 0 takes a free one.
// A name is looked up here (it waits for the system's answer).
struct ListenAddress {
    QHostAddress host;
    quint16 port = 0;
};
std::optional<ListenAddress> ParseListenAddress(const QString& text);

class TcpListener : public QObject {
    Q_OBJECT
public:
    explicit TcpListener(QObject* parent = nullptr);
    ~TcpListener() override;

    // Opens the terminal at `ptyPath` and listens; false with `error` set when either fails.
    bool Start(const std::string& ptyPath, const ListenAddress& at, std::string* error);
    // "tcp://127.0.0.1:40000": what a console names to reach the car.
    QString Address() const;

Q_SIGNALS:
    void Note(const QString& text);

private:
    void OnConnection();
    void FromLine();
    void FromClient();
    void ToLine();

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    int m_terminal = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QSocketNotifier> m_writable;
    QByteArray m_toLine;  // the client's bytes the terminal has not taken yet
};

}  // namespace car
