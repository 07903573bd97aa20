// A serial line reached over the network: a bridge on the car (or a computer beside it)
// serving the line on a TCP port, raw or as telnet with the serial-port option. Opened by
// its address (netaddress.h); behaves as a serial device to the serial control.
#pragma once

#include <QObject>
#include <QTcpSocket>

#include "netaddress.h"
#include "serialdevice.h"
#include "telnet.h"

class CNetworkDevice final : public QObject, public CSerialDevice {
    Q_OBJECT
public:
    // How long a connection may take before it counts as timed out.
    static constexpr int kConnectMs = 3000;

    explicit CNetworkDevice(QObject* parent = nullptr);

    SerialResult Open(const QString& address) override;
    void Close() override;
    bool IsOpen() const override { return m_open; }
    // Raw: nothing to set, the bridge keeps its own settings. Telnet: asked of the bridge,
    // without waiting for its answer.
    SerialResult Apply(const LineSettings& settings) override;
    // False on a raw bridge, which has no modem lines to set.
    bool SetRts(bool on) override;
    SerialResult Write(const QByteArray& bytes) override;
    QByteArray Read(qint64 max) override;
    qint64 BytesAvailable() const override { return m_in.size(); }
    // Drops what was read and what the socket holds; telnet commands in it are still answered.
    void DiscardInput() override;
    bool Drain(int timeoutMs) override;

    // The bridge closed the connection while nothing was owed; the next write reconnects.
    bool Dropped() const { return m_dropped; }

private:
    SerialResult Connect();
    SerialResult Send(const QByteArray& wire);
    // What the socket holds, telnet commands taken out and answered.
    QByteArray Receive();
    void OnReadyRead();
    void OnDisconnected();

    QTcpSocket m_socket;
    NetAddress m_address;
    telnet::CReader m_reader;
    QByteArray m_in;  // data read and not yet taken
    LineSettings m_settings;
    bool m_haveSettings = false;
    bool m_rts = false;
    bool m_haveRts = false;
    bool m_open = false;
    bool m_dropped = false;
    // Bytes went out since the last came in: the car owes an answer, so a close now is a loss.
    bool m_owed = false;
};
