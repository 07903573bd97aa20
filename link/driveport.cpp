// The drive controller's port: opened for an action, held while anything sent on it is owed
// an answer (or a drive keeps it), and closed once nothing is.
#include "drivecontroller.h"
#include "wirelog.h"

namespace {

const QString kLineSettings = QStringLiteral("19200,N,8,1");

}  // namespace

ByteArray CDriveController::OpenLine(CMSComm& comm, short port)
{
    comm.SetCommPort(port);
    if (!comm.GetPortOpen())
        comm.SetPortOpen(true);
    comm.SetSettings(kLineSettings);
    comm.SetRThreshold(1);
    comm.SetRTSEnable(true);
    comm.SetInputMode(1);
    comm.SetInputLen(0);
    // Whatever the car said before this action is not an answer to it, nor a part of one.
    comm.DiscardInput();
    return comm.GetInput();
}

void CDriveController::OpenPort()
{
    const ByteArray stale = OpenLine(m_comm, m_port);
    if (m_log) {
        m_log->Received(stale);
        m_log->LineReopened();
    }
    m_rx.Reset();
    m_snapshot.connecting = m_comm.GetConnecting();
    if (m_snapshot.connecting) {
        m_connectingSince = m_clock->NowMs();
        m_connectingLine = drivewords::ConnectingLine(m_comm.GetDevice());
    }
}

void CDriveController::AcquirePort(bool reopen)
{
    if (!m_comm.GetPortOpen()) {
        // Nothing sent before can be answered on a port that was closed.
        OpenPort();
        return;
    }
    // An answer on its way, or half received, belongs to a frame sent: the port stays as it
    // is; so does a link still being made, with what waits on it.
    // A port held open for a start is not opened afresh either: a bridge stays connected.
    if (!m_owed.Empty() || !reopen || m_snapshot.connecting || m_snapshot.openForStart)
        return;
    ClosePort();
    OpenPort();
}

void CDriveController::ConnectingOver()
{
    m_unloggedFrames.clear();
    m_snapshot.connecting = false;
    m_connectingSince.reset();
}

void CDriveController::ClosePort()
{
    // A port closed holds nothing open for a start, nor a run held back on it.
    DropHeldStart();
    m_snapshot.openForStart = false;
    ConnectingOver();
    try {
        m_comm.SetPortOpen(false);
    } catch (const CommError&) {
        // Closing is what was wanted.
    }
}

void CDriveController::ReleaseIfDone()
{
    if (m_owed.Empty() && !m_snapshot.portHeld && !m_snapshot.openForStart && m_comm.GetPortOpen())
        ClosePort();
}
