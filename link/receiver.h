// The reply receiver: a 256-byte ring that collects what the car sends and finds
// its acknowledgement, 0xAA 0x55 0x02 (a StepAck), once one more byte has followed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "frame.h"
#include "script/records.h"

class CReplyReceiver {
public:
    static constexpr int kRingSize = 256;

    // One OnComm event. `readInput` fetches the waiting bytes (reading removes them),
    // so it is called only for a receive event; any other event leaves the ring alone.
    // The number of StepAcks the event completed.
    int Receive(short commEvent, const std::function<ByteArray()>& readInput);

    // Writes a batch into the ring and scans all of it, in pieces the ring can hold
    // unscanned, so no byte of a batch of any size is skipped. The number of StepAcks the
    // batch completed: the car may have answered two frames before the line delivered.
    int Feed(std::span<const std::uint8_t> batch);

    // Examines, for each position from m_rxRead up to m_rxWrite, the three bytes just
    // before it; then m_rxRead = m_rxWrite. True when any of them was a StepAck.
    bool ScanForAck() { return ScanForAcks() > 0; }
    // ScanForAck, counting the StepAcks found.
    int ScanForAcks();

    // Forgets every byte: the port was opened afresh, and nothing from before may complete
    // an acknowledgement.
    void Reset();

    std::uint8_t RxWrite() const { return m_rxWrite; }
    std::uint8_t RxRead() const { return m_rxRead; }
    const std::array<std::uint8_t, kRingSize>& RxData() const { return m_rxData; }

private:
    std::array<std::uint8_t, kRingSize> m_rxData{};
    std::uint8_t m_rxWrite = 0;  // positions wrap modulo 256 by their type
    std::uint8_t m_rxRead = 0;
    CAckMatcher m_ack;  // where the scan stands in AA 55 02 at m_rxRead
};
