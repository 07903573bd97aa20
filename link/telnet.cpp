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

// The option's own numbering: parity none, odd, even, mark, space; stop bits 1, 2, 1.5.
constexpr std::uint8_t kParity[] = {1, 3, 2, 4, 5};
constexpr std::uint8_t kStop[] = {1, 3, 2};

QString ParityWords(std::uint8_t value)
{
    switch (value) {
    case 1:
        return QStringLiteral("无校验");
    case 2:
        return QStringLiteral("奇校验");
    case 3:
        return QStringLiteral("偶校验");
    case 4:
        return QStringLiteral("标记校验");
    case 5:
        return QStringLiteral("空格校验");
    default:
        return QStringLiteral("校验方式 %1").arg(value);
    }
}

QString StopWords(std::uint8_t value)
{
    switch (value) {
    case 1:
        return QStringLiteral("1 位停止位");
    case 2:
        return QStringLiteral("2 位停止位");
    case 3:
        return QStringLiteral("1.5 位停止位");
    default:
        return QStringLiteral("停止位 %1").arg(value);
    }
}

QString Differs(const QString& asked, const QString& confirmed)
{
    return QStringLiteral("要求 %1，对方确认的是 %2").arg(asked, confirmed);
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
    const auto baud = static_cast<std::uint32_t>(s.baud);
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

QString Mismatch(const LineSettings& asked, const LineConfirmation& got)
{
    const auto baud = static_cast<std::uint32_t>(asked.baud);
    if (got.baud && *got.baud != baud)
        return Differs(QStringLiteral("%1 波特").arg(baud), QStringLiteral("%1 波特").arg(*got.baud));
    if (got.dataSize && *got.dataSize != asked.dataBits)
        return Differs(QStringLiteral("%1 位数据位").arg(asked.dataBits),
                       QStringLiteral("%1 位数据位").arg(*got.dataSize));
    if (const std::uint8_t parity = kParity[int(asked.parity)]; got.parity && *got.parity != parity)
        return Differs(ParityWords(parity), ParityWords(*got.parity));
    if (const std::uint8_t stop = kStop[int(asked.stopBits)]; got.stopSize && *got.stopSize != stop)
        return Differs(StopWords(stop), StopWords(*got.stopSize));
    return {};
}

void CReader::Reset()
{
    m_state = State::Data;
    m_afterCr = false;
    m_sub.clear();
    m_replies.clear();
    m_local.fill(Option::No);
    m_remote.fill(Option::No);
    // What Greeting asks for.
    m_local[kBinary] = Option::Asked;
    m_local[kComPort] = Option::Asked;
    m_remote[kBinary] = Option::Asked;
    m_localRefused.fill(false);
    m_remoteRefused.fill(false);
    m_comPortRefused = false;
    m_confirmed = {};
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
    // RFC 1143: an answer for each change of state and none for a confirmation, so two ends
    // never bounce the same request between them; and a refusal once, so a peer that asks
    // again and again (and may never read) is not answered again and again.
    const bool theirs = verb == kWill || verb == kWont;
    Option& state = theirs ? m_remote[option] : m_local[option];
    bool& refused = theirs ? m_remoteRefused[option] : m_localRefused[option];
    const bool enable = verb == kWill || verb == kDo;
    // The serial-port option is ours to use: DONT takes it from us at any time, and a bridge
    // saying WONT before agreeing to it has no serial port to offer.
    if (option == kComPort && (verb == kDont || (verb == kWont && m_local[kComPort] != Option::Yes)))
        m_comPortRefused = true;
    if (enable) {
        if (state == Option::Yes)
            return;
        if (theirs ? TheyMayEnable(option) : WeMayEnable(option)) {
            if (state == Option::No)
                Reply(theirs ? kDo : kWill, option);
            state = Option::Yes;
        } else if (!std::exchange(refused, true)) {
            Reply(theirs ? kDont : kWont, option);
        }
        return;
    }
    // WONT or DONT: an agreed option is given up and that is confirmed; a request of ours
    // refused, or an option that was off, needs no answer.
    if (state == Option::Yes)
        Reply(theirs ? kDont : kWont, option);
    state = Option::No;
}

void CReader::Subnegotiation()
{
    const QByteArray sub = std::exchange(m_sub, {});
    if (sub.size() < 3 || std::uint8_t(sub[0]) != kComPort)
        return;
    const auto value = [&](int i) { return std::uint8_t(sub[i]); };
    switch (value(1)) {
    case kServerOffset + kSetBaudRate:
        if (sub.size() >= 6)
            m_confirmed.baud = std::uint32_t(value(2)) << 24 | std::uint32_t(value(3)) << 16 |
                               std::uint32_t(value(4)) << 8 | value(5);
        return;
    case kServerOffset + kSetDataSize:
        m_confirmed.dataSize = value(2);
        return;
    case kServerOffset + kSetParity:
        m_confirmed.parity = value(2);
        return;
    case kServerOffset + kSetStopSize:
        m_confirmed.stopSize = value(2);
        return;
    default:
        return;  // flow control, RTS, line and modem state: nothing the line depends on
    }
}

}  // namespace telnet
