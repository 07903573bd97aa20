/*
 * Builds the Telnet bytes sent to a serial port server and takes apart the bytes received from it.
 * CReader::Feed runs each byte through a state machine kept between calls, so a sequence may be
 * split across reads at any point. It returns the plain data and gathers negotiation answers in
 * m_replies, which the caller has to collect with TakeReplies and send. Reset belongs with sending
 * Greeting, since it marks the options named there as already asked for.
 */
#include "telnet.h"

#include <initializer_list>
#include <utility>

namespace telnet {

namespace {

QByteArray Bytes(std::initializer_list<std::uint8_t> bytes)
{
    QByteArray out;
    for (const std::uint8_t b : bytes)
        out += char(b);
    return out;
}

QByteArray Command(std::uint8_t verb, std::uint8_t option)
{
    return Bytes({kIac, verb, option});
}

// IAC SB COM-PORT-OPTION command value IAC SE, the value's 0xFF bytes doubled.
QByteArray ComPort(std::uint8_t command, const QByteArray& value)
{
    QByteArray out = Bytes({kIac, kSb, kComPort, command});
    out += Escape(value);
    out += char(kIac);
    out += char(kSe);
    return out;
}

QByteArray OneByte(std::uint8_t value)
{
    return QByteArray(1, char(value));
}

// Consulted when the peer sends DO; a DO for any other option is answered WONT.
bool WeMayEnable(std::uint8_t option)
{
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

// Consulted when the peer sends WILL. The COM port option is missing here, so it runs only from
// this end and a peer offering it gets DONT.
bool TheyMayEnable(std::uint8_t option)
{
    return option == kBinary || option == kSuppressGoAhead;
}

}  // namespace

// Doubles each 0xFF so that the peer does not read it as the start of a command: 41 FF 42 becomes
// 41 FF FF 42.
QByteArray Escape(const QByteArray& data)
{
    if (!data.contains(char(kIac)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (const char c : data) {
        out += c;
        if (std::uint8_t(c) == kIac)
            out += c;
    }
    return out;
}

// The three requests must match the options that Reset marks Asked; otherwise the peer's agreement
// would be answered as a new request.
QByteArray Greeting()
{
    return Command(kWill, kBinary) + Command(kDo, kBinary) + Command(kWill, kComPort);
}

QByteArray LineSettingsCommands(const LineSettings& s)
{
    // The option's own numbering: parity none, odd, even, mark, space; stop bits 1, 2, 1.5.
    static constexpr std::uint8_t kParity[] = {1, 3, 2, 4, 5};
    // Both tables are indexed by the enumerator's value: Even is 1 and gives 3, OneAndHalf is 1
    // and gives 3.
    static constexpr std::uint8_t kStop[] = {1, 3, 2};
    const auto baud = static_cast<std::uint32_t>(s.baud);
    // Four bytes, highest first: 9600 is 0x2580 and goes as 00 00 25 80.
    const QByteArray baudBytes = Bytes(
        {std::uint8_t(baud >> 24), std::uint8_t(baud >> 16), std::uint8_t(baud >> 8), std::uint8_t(baud)});
    return ComPort(kSetBaudRate, baudBytes) + ComPort(kSetDataSize, OneByte(std::uint8_t(s.dataBits))) +
           ComPort(kSetParity, OneByte(kParity[int(s.parity)])) +
           ComPort(kSetStopSize, OneByte(kStop[int(s.stopBits)])) +
           ComPort(kSetControl, OneByte(kControlNoFlow));
}

QByteArray RtsCommand(bool on)
{
    return ComPort(kSetControl, OneByte(on ? kControlRtsOn : kControlRtsOff));
}

void CReader::Reset()
{
    m_state = State::Data;
    m_afterCr = false;
    m_sub.clear();
    m_replies.clear();
    // The option byte from the line is the index into both tables: m_local for what this end does,
    // m_remote for what the peer does.
    m_local.fill(Option::No);
    m_remote.fill(Option::No);
    // What Greeting asks for.
    m_local[kBinary] = Option::Asked;
    m_local[kComPort] = Option::Asked;
    m_remote[kBinary] = Option::Asked;
    m_comPortAnswers = 0;
}

// Leaves m_replies empty, so no answer is handed out twice.
QByteArray CReader::TakeReplies()
{
    return std::exchange(m_replies, {});
}

void CReader::Reply(std::uint8_t verb, std::uint8_t option)
{
    m_replies += Command(verb, option);
}

QByteArray CReader::Feed(const QByteArray& bytes)
{
    QByteArray data;
    for (const char c : bytes) {
        const auto b = std::uint8_t(c);
        switch (m_state) {
        case State::Data:
            if (b == kIac) {
                m_state = State::Iac;
                break;
            }
            // Without binary mode a CR goes as CR NUL; the NUL is no data.
            if (!(m_afterCr && b == 0 && !RemoteEnabled(kBinary)))
                data += c;
            // Tracks only the byte just seen: outside binary mode 0D 00 gives 0D, while 0D 00 00
            // gives 0D 00. Being a member, it also holds when the CR ends one read and the NUL
            // starts the next.
            m_afterCr = b == '\r';
            break;
        case State::Iac:
            m_afterCr = false;
            // A doubled 0xFF is one data byte, the reverse of Escape.
            if (b == kIac) {
                data += c;
                m_state = State::Data;
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                m_verb = b;
                m_state = State::Option;
            } else if (b == kSb) {
                m_sub.clear();
                m_state = State::Sub;
            } else {
                m_state = State::Data;  // NOP, GA, BRK and the like carry nothing for us
            }
            break;
        case State::Option:
            Negotiate(m_verb, b);
            m_state = State::Data;
            break;
        case State::Sub:
            // Bytes beyond kMaxSubnegotiation are dropped but the state stays, so an overlong
            // subnegotiation takes no more memory and its end is still recognised.
            if (b == kIac)
                m_state = State::SubIac;
            else if (m_sub.size() < kMaxSubnegotiation)
                m_sub += c;
            break;
        case State::SubIac:
            if (b == kIac) {
                if (m_sub.size() < kMaxSubnegotiation)
                    m_sub += c;
                m_state = State::Sub;
            } else if (b == kSe) {
                Subnegotiation();
                m_state = State::Data;
            } else {
                // A command inside a subnegotiation ends it; the command counts as given.
                Subnegotiation();
                // The state is set first, so the nested call reads this byte as the one after IAC:
                // a WILL here goes on to wait for its option. The nesting stops at one level,
                // because the Iac state never calls Feed.
                m_state = State::Iac;
                data += Feed(QByteArray(1, c));
            }
            break;
        }
    }
    return data;
}

void CReader::Negotiate(std::uint8_t verb, std::uint8_t option)
{
    // One answer for each change of state and none for a confirmation, so two ends never
    // bounce the same request between them.
    switch (verb) {
    case kWill:
        if (m_remote[option] == Option::Yes)
            return;
        if (TheyMayEnable(option)) {
            // From No the peer is offering unasked and needs an answer; from Asked its WILL
            // confirms our own DO and gets none.
            if (m_remote[option] == Option::No)
                Reply(kDo, option);
            m_remote[option] = Option::Yes;
        } else {
            m_remote[option] = Option::No;
            Reply(kDont, option);
        }
        return;
    case kWont:
        // Only the end of an enabled option is acknowledged. A WONT that turns down our DO finds
        // Asked and just settles to No.
        if (m_remote[option] == Option::Yes)
            Reply(kDont, option);
        m_remote[option] = Option::No;
        return;
    // DO and DONT mirror the two cases above on m_local. After Greeting, a DO for kComPort finds
    // Asked and becomes Yes without a reply.
    case kDo:
        if (m_local[option] == Option::Yes)
            return;
        if (WeMayEnable(option)) {
            if (m_local[option] == Option::No)
                Reply(kWill, option);
            m_local[option] = Option::Yes;
        } else {
            m_local[option] = Option::No;
            Reply(kWont, option);
        }
        return;
    case kDont:
        if (m_local[option] == Option::Yes)
            Reply(kWont, option);
        m_local[option] = Option::No;
        return;
    default:
        return;
    }
}

void CReader::Subnegotiation()
{
    // m_sub starts with the option byte and the command byte, so shorter ones are ignored.
    // Commands above kServerOffset count as answers from the peer; the value that follows is not
    // looked at.
    if (m_sub.size() >= 2 && std::uint8_t(m_sub[0]) == kComPort && std::uint8_t(m_sub[1]) > kServerOffset)
        ++m_comPortAnswers;
    m_sub.clear();
}

}  // namespace telnet
