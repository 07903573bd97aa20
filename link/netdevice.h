// A serial line reached over the network: a bridge on the car (or a computer beside it)
// serving the line on a TCP port, raw or as telnet with the serial-port option. Opened by
// its address (netaddress.h); behaves as a serial device to the serial control.
//
// Nothing here waits for the network: Open starts the connection (a host name is looked up
// in the background) and returns; what is written meanwhile is held and goes out once the
// line is ready, which the listener hears as DeviceConnected. On a telnet bridge the line is
// ready once the bridge has agreed to the serial-port option and confirmed the settings it
// was asked for, which are sent once, as they stand when it agrees. Any end of the
// connection, a refusal or a different line is reported as the device lost, with its reason;
// nothing reconnects by itself.
#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include "netaddress.h"
#include "serialdevice.h"
#include "telnet.h"

class CNetworkDevice final : public QObject, public CSerialDevice {
    Q_OBJECT
public:
    // How long connecting may take, the name's lookup included.
    static constexpr int kConnectMs = 3000;
    // How long a telnet bridge may take to agree to the serial-port option and confirm the line.
    static constexpr int kSettleMs = 3000;
    // How long the bridge may leave what we send unread before the link counts as lost.
    static constexpr int kStallMs = 3000;
    // At most this much waits to be sent, and at most this much received waits to be read;
    // beyond it a peer that does not read is lost, and the oldest bytes received are dropped.
    static constexpr qsizetype kMaxOutput = 1 << 20;
    static constexpr qsizetype kMaxInput = 1 << 20;

    explicit CNetworkDevice(QObject* parent = nullptr);

    SerialResult Open(const QString& address) override;
    void Close() override;
    bool IsOpen() const override { return m_open; }
    bool Connecting() const override { return m_open && !m_ready; }
    QString LossReason() const override { return m_lossReason; }
    // Raw: nothing to set, the bridge keeps its own settings. Telnet: asked of the bridge once it
    // has agreed to the serial-port option; its answers are checked against them.
    SerialResult Apply(const LineSettings& settings) override;
    // False on a raw bridge, which has no modem lines to set.
    bool SetRts(bool on) override;
    SerialResult Write(const QByteArray& bytes) override;
    QByteArray Read(qint64 max) override;
    qint64 BytesAvailable() const override { return m_in.size(); }
    // Drops what was read and what the socket holds; telnet commands in it are still answered.
    void DiscardInput() override;
    bool Drain(int timeoutMs) override;
    // The connection and the telnet agreement, waited for on the socket itself.
    bool WaitReady(int timeoutMs) override;
    // Once the line is ready: the socket, and the bytes as the bridge's protocol carries them.
    RawLine RawLineFor(const QByteArray& bytes) const override;

private:
    enum class Stage {
        Closed,
        Connecting,  // the name's lookup and the TCP connection
        Agreeing,    // telnet: the greeting sent, the serial-port option not yet agreed
        Confirming,  // telnet: the line asked for, not yet confirmed
        Ready,       // what is written goes out
        Failed,      // lost; the owner closes
    };

    void OnConnected();
    void OnReadyRead();
    void OnError(QAbstractSocket::SocketError error);
    void OnBytesWritten();
    void OnTimeout();
    // What the socket holds, telnet commands taken out and answered.
    QByteArray Receive();
    // Where the telnet negotiation stands after what was received.
    void Negotiate();
    void AskForLine();
    void BecomeReady();
    // Sends `wire` as it is; false (and the device lost) when the bridge takes no more.
    bool Send(const QByteArray& wire);
    // The link is lost for `reason`; the listener hears of it unless inside Open.
    void Fail(const QString& reason);
    // "不能设置线路：…"
    void LineRefused(const QString& why);
    bool Telnet() const { return m_address.kind == NetAddress::Kind::Rfc2217; }
    // Drops the connection at once, or as soon as Drain's wait on the socket returns.
    void Abort();
    // Before a close of a connection that is up: no reset for the bridge, our data then FIN.
    void EndGracefully(int fd);

    QTcpSocket m_socket;
    QTimer m_deadline;  // the connection's bound, then the negotiation's
    QTimer m_stall;     // running while what we sent waits for the bridge to take it
    NetAddress m_address;
    telnet::CReader m_reader;
    Stage m_stage = Stage::Closed;
    QByteArray m_held;  // written before the line was ready
    QByteArray m_in;    // data read and not yet taken
    LineSettings m_settings;
    LineSettings m_asked;  // what the bridge was last asked for
    bool m_rts = false;
    bool m_haveRts = false;
    bool m_open = false;
    bool m_ready = false;
    int m_quiet = 0;  // inside a call that reports a failure by its result
    bool m_draining = false;
    bool m_abortAfterDrain = false;
    QString m_lossReason;
};
