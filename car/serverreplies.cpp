// The car's replies: each planned with the faults applied, then written out as the line takes
// them, paced by the reply timer.
#include "car/server.h"

namespace car {

// Queues the reply's chunks on m_out and lets PumpOutput send them. A dropped reply queues nothing
// and is announced at once, with no bytes.
void CarServer::SendReply()
{
    ReplyPlan plan = m_planner.Next();
    if (plan.dropped) {
        Q_EMIT ReplySent(plan.number, {}, QString::fromStdString(plan.note));
        return;
    }
    std::vector<std::uint8_t> all;
    for (const Chunk& c : plan.chunks)
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    for (std::size_t i = 0; i < plan.chunks.size(); ++i) {
        Pending p;
        p.chunk = plan.chunks[i];
        p.reply = plan.number;
        // Only the last chunk carries the whole reply's bytes and note, so ReplySent goes out once
        // for a reply of several chunks.
        p.last = i + 1 == plan.chunks.size();
        if (p.last) {
            p.replyBytes = all;
            p.note = QString::fromStdString(plan.note);
        }
        m_out.push_back(std::move(p));
    }
    PumpOutput();
}

void CarServer::PumpOutput()
{
    while (!m_out.empty() && !m_outTimer.isActive()) {
        Pending& p = m_out.front();
        // waited marks the pause as spent: the next pass sends this same front chunk instead of
        // starting the timer again.
        if (p.chunk.pauseMs > 0 && !p.waited) {
            p.waited = true;
            m_outTimer.start(p.chunk.pauseMs);
            return;
        }
        const bool written = !m_line || m_line->Send(p.chunk.bytes);
        if (m_line && m_line->Queued() > 0)
            m_writeNotifier->setEnabled(true);
        if (!written && !m_writeFailed)
            Q_EMIT Warning("线路不再接收字节（对方在读吗？），应答丢失");
        m_writeFailed = !written;
        // Moved out before the pop, which destroys the element p refers to.
        Pending done = std::move(p);
        m_out.pop_front();
        if (done.last)
            Q_EMIT ReplySent(done.reply, done.replyBytes, done.note);
    }
}

void CarServer::FlushLine()
{
    m_line->Flush();
    m_writeNotifier->setEnabled(m_line->Queued() > 0);
}

}  // namespace car
