#include "receiver.h"

#include <algorithm>

#include "commevent.h"
#include "frame.h"

namespace {

// A piece's scan still reads the three bytes written before it, so a piece may
// fill at most the ring less those three.
constexpr std::size_t kPiece = CReplyReceiver::kRingSize - 3;

}  // namespace

int CReplyReceiver::Receive(short commEvent, const std::function<ByteArray()>& readInput)
{
    if (commEvent != kCommEvReceive)
        return 0;
    const ByteArray bytes = readInput();
    return Feed(bytes);
}

int CReplyReceiver::Feed(std::span<const std::uint8_t> batch)
{
    int found = 0;
    std::size_t done = 0;
    do {  // an empty batch is still scanned once
        const std::size_t n = std::min(kPiece, batch.size() - done);
        for (std::size_t i = 0; i < n; ++i)
            m_rxData[m_rxWrite++] = batch[done + i];
        done += n;
        found += ScanForAcks();
    } while (done < batch.size());
    return found;
}

int CReplyReceiver::ScanForAcks()
{
    int found = 0;
    // Every byte is scanned once, in order, so the matcher holds what the three bytes before
    // each position were.
    for (std::uint8_t p = m_rxRead; p != m_rxWrite; ++p) {
        if (m_ack.Push(m_rxData[p]))
            ++found;
    }
    m_rxRead = m_rxWrite;
    return found;
}

void CReplyReceiver::Reset()
{
    m_rxData.fill(0);
    m_ack.Reset();
    m_rxWrite = 0;
    m_rxRead = 0;
}
