// The drive controller's port: opened for an action, held while anything sent on it is owed
// an answer, and closed once nothing is.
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
}

void CDriveController::AcquirePort(bool reopen)
{
    if (!m_comm.GetPortOpen()) {
        // Nothing sent before can be answered on a port that was closed.
        OpenPort();
        return;
    }
    // An answer on its way, or half received, belongs to a frame sent: the port stays as it is.
    if (!m_owed.Empty() || !reopen)
        return;
    m_comm.SetPortOpen(false);
    OpenPort();
}

void CDriveController::NoteConnecting()
{
    if (!m_comm.GetPortOpen()) {
        // Given up, failed or closed: a line that still says it is connecting is out of date.
        if (m_connectingSince && m_snapshot.runLine == m_connectingLine)
            m_snapshot.runLine = m_lineWhenConnected;
        m_connectingSince.reset();
        return;
    }
    if (!m_comm.GetConnecting())
        return;
    if (!m_connectingSince) {
        m_connectingSince = m_clock->NowMs();
        m_connectingLine = drivewords::ConnectingLine(m_comm.GetDevice());
    }
    // What the action put on the line shows once the link is up; until then, that it is coming.
    if (m_snapshot.runLine != m_connectingLine) {
        m_lineWhenConnected = m_snapshot.runLine;
        m_snapshot.runLine = m_connectingLine;
    }
}

void CDriveController::CancelConnect()
{
    try {
        m_comm.SetPortOpen(false);
    } catch (const CommError&) {
    }
}

void CDriveController::ReleasePort()
{
    if (!m_owed.Empty() || m_holdPort || !m_comm.GetPortOpen())
        return;
    try {
        m_comm.SetPortOpen(false);
    } catch (const CommError&) {
        // Closing is what was wanted.
    }
}
