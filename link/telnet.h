// Telnet with the serial-port option (COM-PORT-OPTION), as a network serial bridge speaks
// it: the bytes we send (0xFF doubled, line settings as subnegotiations) and a reader that
// takes the bridge's stream a byte at a time, hands on the data and answers its options.
// Plain Qt Core, so the fuzz target and the tests drive it without a socket.
#pragma once

#include <QByteArray>

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

#include "serialdevice.h"

namespace telnet {

constexpr std::uint8_t kIac = 0xFF;
constexpr std::uint8_t kDont = 0xFE;
constexpr std::uint8_t kDo = 0xFD;
constexpr std::uint8_t kWont = 0xFC;
constexpr std::uint8_t kWill = 0xFB;
constexpr std::uint8_t kSb = 0xFA;
constexpr std::uint8_t kSe = 0xF0;

constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPort = 44;

// COM-PORT-OPTION commands from the client; the server answers each with 100 added.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kControlNoFlow = 1;
constexpr std::uint8_t kControlRtsOn = 11;
constexpr std::uint8_t kControlRtsOff = 12;
constexpr std::uint8_t kServerOffset = 100;

// Data as it goes on the wire: each 0xFF doubled.
QByteArray Escape(const QByteArray& data);
// What a client says on connecting: binary both ways, and that it will use the serial-port
// option.
QByteArray Greeting();
// The subnegotiations that set the far line: baud, data bits, parity, stop bits, no flow
// control.
QByteArray LineSettingsCommands(const LineSettings& settings);
// The subnegotiation that raises or drops RTS.
QByteArray RtsCommand(bool on);

// What the bridge confirmed of its line, each value as its answer to our command gave it
// (the option's own numbering for parity and stop bits).
struct LineConfirmation {
    std::optional<std::uint32_t> baud;
    std::optional<std::uint8_t> dataSize;
    std::optional<std::uint8_t> parity;
    std::optional<std::uint8_t> stopSize;
    // Speed and framing are all confirmed.
    bool Complete() const { return baud && dataSize && parity && stopSize; }
};
// The first difference between what was asked and what the bridge confirmed, in words
// ("要求 19200 波特，对方确认的是 9600 波特"); empty while every confirmation so far matches.
QString Mismatch(const LineSettings& asked, const LineConfirmation& confirmed);

// The bridge's stream, one byte at a time: data bytes come out of Feed, commands are
// taken here, and the answers owed to the bridge's option requests wait in Replies. Options
// are negotiated as RFC 1143 has it: an answer only for a change of state, and a refusal
// once per option, so a peer repeating a request for ever gets one answer.
class CReader {
public:
    CReader() { Reset(); }
    // The data in `bytes`, with the telnet commands taken out.
    QByteArray Feed(const QByteArray& bytes);
    // Answers owed to the bridge, to be sent before any further data; taking them empties them.
    QByteArray TakeReplies();
    // Back to a fresh connection's state, with the options of Greeting asked for.
    void Reset();

    // Whether the bridge agreed to an option on its side (WILL) or ours (DO).
    bool RemoteEnabled(std::uint8_t option) const { return m_remote[option] == Option::Yes; }
    bool LocalEnabled(std::uint8_t option) const { return m_local[option] == Option::Yes; }
    // The bridge refused the serial-port option (DONT, or WONT before agreeing to it).
    bool ComPortRefused() const { return m_comPortRefused; }
    // The bridge's answers to our line settings since they were last forgotten.
    const LineConfirmation& Confirmed() const { return m_confirmed; }
    // Before asking for the line again: older answers say nothing of the new question.
    void ForgetConfirmations() { m_confirmed = {}; }

    // A subnegotiation longer than this is cut; the rest of it is dropped.
    static constexpr int kMaxSubnegotiation = 64;

private:
    enum class State : std::uint8_t { Data, Iac, Option, Sub, SubIac };
    enum class Option : std::uint8_t { No, Asked, Yes };

    void Negotiate(std::uint8_t verb, std::uint8_t option);
    void Subnegotiation();
    void Reply(std::uint8_t verb, std::uint8_t option);

    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    bool m_afterCr = false;  // a CR in a non-binary stream: a NUL after it is padding
    QByteArray m_sub;
    QByteArray m_replies;
    std::array<Option, 256> m_local{};
    std::array<Option, 256> m_remote{};
    // Options refused already, on our side and the bridge's: not refused again.
    std::array<bool, 256> m_localRefused{};
    std::array<bool, 256> m_remoteRefused{};
    bool m_comPortRefused = false;
    LineConfirmation m_confirmed;
};

}  // namespace telnet
