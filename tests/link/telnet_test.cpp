// Telnet with the serial-port option, byte for byte: what the console says to a bridge
// (greeting, line settings, RTS, data with 0xFF doubled) and how it reads the bridge's
// stream (data out, commands taken, answers owed), written out here from the protocol.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <cctype>
#include <string>

#include "link/netaddress.h"
#include "link/telnet.h"

namespace {

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

std::string Shown(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

TEST(TelnetWrite, DataHasEach0xFFDoubledAndNothingElseTouched)
{
    EXPECT_EQ(Shown(telnet::Escape(Hex("55aa0400ff00ffff0d0a00"))),
              "55 aa 04 00 ff ff 00 ff ff ff ff 0d 0a 00");
    EXPECT_EQ(Shown(telnet::Escape(Hex("0102"))), "01 02");
    EXPECT_TRUE(telnet::Escape({}).isEmpty());
}

TEST(TelnetWrite, GreetingAsksForBinaryBothWaysAndOffersTheSerialPortOption)
{
    EXPECT_EQ(Shown(telnet::Greeting()), "ff fb 00 ff fd 00 ff fb 2c");
}

TEST(TelnetWrite, TheConsolesLineIsAskedFor)
{
    // 19200 = 00 00 4b 00; 8 data bits; parity none (1); one stop bit (1); no flow control (1).
    EXPECT_EQ(Shown(telnet::LineSettingsCommands({19200, SerialParity::None, 8, SerialStopBits::One})),
              "ff fa 2c 01 00 00 4b 00 ff f0 "
              "ff fa 2c 02 08 ff f0 "
              "ff fa 2c 03 01 ff f0 "
              "ff fa 2c 04 01 ff f0 "
              "ff fa 2c 05 01 ff f0");
    EXPECT_EQ(Shown(telnet::RtsCommand(true)), "ff fa 2c 05 0b ff f0");
    EXPECT_EQ(Shown(telnet::RtsCommand(false)), "ff fa 2c 05 0c ff f0");
}

TEST(TelnetWrite, OtherSettingsUseTheOptionsOwnNumbersAndEscapeTheirValues)
{
    // Parity even is 3 and odd 2 in the option; stop bits 2 are 2 and 1.5 are 3.
    const QByteArray even = telnet::LineSettingsCommands({9600, SerialParity::Even, 7, SerialStopBits::Two});
    EXPECT_TRUE(even.contains(Hex("fffa2c0100002580fff0"))) << Shown(even);
    EXPECT_TRUE(even.contains(Hex("fffa2c0207fff0"))) << Shown(even);
    EXPECT_TRUE(even.contains(Hex("fffa2c0303fff0"))) << Shown(even);
    EXPECT_TRUE(even.contains(Hex("fffa2c0402fff0"))) << Shown(even);
    const QByteArray odd =
        telnet::LineSettingsCommands({300, SerialParity::Odd, 5, SerialStopBits::OneAndHalf});
    EXPECT_TRUE(odd.contains(Hex("fffa2c0302fff0"))) << Shown(odd);
    EXPECT_TRUE(odd.contains(Hex("fffa2c0403fff0"))) << Shown(odd);
    // A baud rate with a 0xFF byte: doubled inside the subnegotiation, as anywhere else.
    const QByteArray ff =
        telnet::LineSettingsCommands({0x0000FF00, SerialParity::None, 8, SerialStopBits::One});
    EXPECT_TRUE(ff.startsWith(Hex("fffa2c010000ffff00fff0"))) << Shown(ff);
}

struct ReadCase {
    const char* name;
    const char* in;       // the bridge's bytes, hex
    const char* data;     // what comes out as data
    const char* replies;  // what the reader owes the bridge
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class TelnetRead : public ::testing::TestWithParam<ReadCase> {};

// Fed whole, and fed one byte at a time: the same data, the same answers.
TEST_P(TelnetRead, GivesTheDataAndOwesTheAnswers)
{
    const ReadCase& c = GetParam();
    telnet::CReader whole;
    EXPECT_EQ(Shown(whole.Feed(Hex(c.in))), Shown(Hex(c.data)));
    EXPECT_EQ(Shown(whole.TakeReplies()), Shown(Hex(c.replies)));
    EXPECT_TRUE(whole.TakeReplies().isEmpty()) << "taking the answers empties them";

    telnet::CReader bytewise;
    QByteArray data;
    for (const char b : Hex(c.in))
        data += bytewise.Feed(QByteArray(1, b));
    EXPECT_EQ(Shown(data), Shown(Hex(c.data)));
    EXPECT_EQ(Shown(bytewise.TakeReplies()), Shown(Hex(c.replies)));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetRead,
    ::testing::Values(
        ReadCase{"PlainAck", "aa550200", "aa550200", ""},
        ReadCase{"DoubledFFIsOneDataByte", "aa55ffff02ffffffff", "aa55ff02ffff", ""},
        // What a bridge says first: it agrees to what the greeting asked (no answer owed), asks
        // for go-ahead suppression both ways (agreed), offers echo (refused) and says DONT echo
        // (nothing to answer: it was off).
        ReadCase{"BridgeOpening", "fffb03fffd03fffb01fffe01fffd00fffb00fffd2c", "", "fffd03fffb03fffe01"},
        ReadCase{"OptionsWeDoNotKnowAreRefused", "fffd18fffb1f", "", "fffc18fffe1f"},
        ReadCase{"ARepeatedRequestIsAnsweredOnce", "fffb03fffb03fffd03fffd03", "", "fffd03fffb03"},
        ReadCase{"WithdrawingAnAgreedOptionIsConfirmed", "fffb03fffc03fffc03", "", "fffd03fffe03"},
        ReadCase{"RefusingWhatWeAskedNeedsNoAnswer", "fffe2cfffc00", "", ""},
        ReadCase{"ARefusalIsSentOnce", "fffb01fffb01fffd18fffd18fffb01", "", "fffe01fffc18"},
        // Serial-port answers carry 0xFF doubled like any value; the data around them survives.
        ReadCase{"SubnegotiationsAreTakenOut", "aafffa2c65000000fffffff055fffa2c6b00fff002", "aa5502", ""},
        ReadCase{"CommandsWithoutOptionAreTakenOut", "aafff155fff902fff3", "aa5502", ""},
        // Binary was asked for, not yet agreed: CR NUL is a CR then.
        ReadCase{"CrNulBeforeBinaryIsACr", "0d000d0a", "0d0d0a", ""},
        ReadCase{"CrNulInBinaryIsTwoBytes", "fffb000d00", "0d00", ""},
        // A command that breaks into a subnegotiation ends it and counts.
        ReadCase{"CommandInsideSubnegotiationEndsIt", "fffa2c6501fffb0301", "01", "fffd03"},
        // An IAC at the very end waits for its next byte.
        ReadCase{"TrailingIacWaits", "aaff", "aa", ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(TelnetReader, KnowsWhatTheBridgeAgreedToAndConfirmed)
{
    telnet::CReader r;
    EXPECT_FALSE(r.LocalEnabled(telnet::kComPort));
    r.Feed(Hex("fffd2cfffb00fffd00"));
    EXPECT_TRUE(r.LocalEnabled(telnet::kComPort));
    EXPECT_TRUE(r.RemoteEnabled(telnet::kBinary));
    EXPECT_TRUE(r.LocalEnabled(telnet::kBinary));
    EXPECT_FALSE(r.ComPortRefused());
    // Baud 19200 and 8 data bits confirmed; a client command echoed back (01 08) is no answer.
    r.Feed(Hex("fffa2c6500004b00fff0fffa2c6608fff0fffa2c0108fff0"));
    EXPECT_EQ(r.Confirmed().baud, 19200u);
    EXPECT_EQ(r.Confirmed().dataSize, 8);
    EXPECT_FALSE(r.Confirmed().parity.has_value());
    EXPECT_FALSE(r.Confirmed().Complete());
    r.Feed(Hex("fffa2c6701fff0fffa2c6801fff0fffa2c690bfff0"));
    EXPECT_TRUE(r.Confirmed().Complete());
    EXPECT_TRUE(
        telnet::Mismatch({19200, SerialParity::None, 8, SerialStopBits::One}, r.Confirmed()).isEmpty());
    r.ForgetConfirmations();
    EXPECT_FALSE(r.Confirmed().baud.has_value());
    r.Reset();
    EXPECT_FALSE(r.LocalEnabled(telnet::kComPort));
    // A half-read command is forgotten with the connection.
    r.Feed(Hex("fffa2c"));
    r.Reset();
    EXPECT_EQ(Shown(r.Feed(Hex("0102"))), "01 02");
}

TEST(TelnetReader, TheSerialPortOptionRefusedIsKnown)
{
    const struct {
        const char* in;
        bool refused;
    } table[] = {
        {"fffd2c", false},        // agreed
        {"fffe2c", true},         // DONT: the bridge will not let us
        {"fffc2c", true},         // WONT before agreeing: it has no serial port to offer
        {"fffd2cfffc2c", false},  // WONT about its own side once it agreed to ours
        {"fffd2cfffe2c", true},   // agreed, then taken back
        {"fffe01fffc18", false},  // other options refused
    };
    for (const auto& c : table) {
        telnet::CReader r;
        r.Feed(Hex(c.in));
        EXPECT_EQ(r.ComPortRefused(), c.refused) << c.in;
    }
}

TEST(TelnetReader, ADifferentLineIsNamedInWords)
{
    const LineSettings asked{19200, SerialParity::None, 8, SerialStopBits::One};
    const struct {
        const char* confirmations;
        const char* words;  // empty: no difference
    } table[] = {
        {"fffa2c6500002580fff0", "要求 19200 波特，对方确认的是 9600 波特"},
        {"fffa2c6607fff0", "要求 8 位数据位，对方确认的是 7 位数据位"},
        {"fffa2c6703fff0", "要求 无校验，对方确认的是 偶校验"},
        {"fffa2c6802fff0", "要求 1 位停止位，对方确认的是 2 位停止位"},
        {"fffa2c6500004b00fff0fffa2c6608fff0", ""},
        // Flow control and RTS are confirmed as the bridge can; nothing depends on them.
        {"fffa2c6902fff0fffa2c690cfff0", ""},
    };
    for (const auto& c : table) {
        telnet::CReader r;
        r.Feed(Hex(c.confirmations));
        EXPECT_EQ(telnet::Mismatch(asked, r.Confirmed()).toStdString(), c.words) << c.confirmations;
    }
}

// A peer repeating requests for ever (and perhaps never reading) gets one answer per option
// and change of state, however long it goes on.
TEST(TelnetReader, AFloodOfRequestsIsAnsweredOnce)
{
    telnet::CReader r;
    QByteArray flood;
    for (int round = 0; round < 200; ++round)
        for (int option = 0; option < 256; ++option)
            for (const std::uint8_t verb : {telnet::kWill, telnet::kDo, telnet::kWont, telnet::kDont})
                flood += Hex("ff") + char(verb) + char(option);
    r.Feed(flood);
    const QByteArray replies = r.TakeReplies();
    // Refusals once per option and side (254 theirs, 253 ours); each round, binary and
    // go-ahead suppression on both sides and the serial-port option on ours are agreed and
    // given up again: ten changes of state.
    EXPECT_LE(replies.size(), (254 + 253 + 200 * 10) * 3);
    EXPECT_GE(replies.size(), (254 + 253) * 3);
    r.Feed(flood);
    EXPECT_LE(r.TakeReplies().size(), 200 * 10 * 3) << "no refusal is repeated";
}

TEST(TelnetReader, AnEndlessSubnegotiationIsBounded)
{
    telnet::CReader r;
    QByteArray flood = Hex("fffa2c");
    flood += QByteArray(100000, '\x01');
    EXPECT_TRUE(r.Feed(flood).isEmpty());
    EXPECT_EQ(Shown(r.Feed(Hex("fff0aa"))), "aa");
}

struct AddressCase {
    const char* text;
    bool valid;
    NetAddress::Kind kind;
    const char* host;
    int port;
};

void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << c.text;
}

class Addresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, AreReadOrRefusedWithAReason)
{
    const AddressCase& c = GetParam();
    EXPECT_TRUE(IsNetAddress(c.text));
    QString why;
    const std::optional<NetAddress> a = ParseNetAddress(QString::fromUtf8(c.text), &why);
    ASSERT_EQ(a.has_value(), c.valid) << why.toStdString();
    if (!c.valid) {
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.text))) << why.toStdString();
        return;
    }
    EXPECT_EQ(a->kind, c.kind);
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(ParseNetAddress(a->Text()), a) << "written back, it reads the same";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Addresses,
    ::testing::Values(
        AddressCase{"tcp://127.0.0.1:5000", true, NetAddress::Kind::Raw, "127.0.0.1", 5000},
        AddressCase{"RFC2217://car-bridge.local:23", true, NetAddress::Kind::Rfc2217, "car-bridge.local", 23},
        AddressCase{"tcp://[::1]:65535", true, NetAddress::Kind::Raw, "::1", 65535},
        AddressCase{"tcp://127.0.0.1:0", false, {}, "", 0},
        AddressCase{"tcp://127.0.0.1:65536", false, {}, "", 0},
        AddressCase{"tcp://127.0.0.1", false, {}, "", 0}, AddressCase{"tcp://:23", false, {}, "", 0},
        AddressCase{"tcp://[nohost]:23", false, {}, "", 0}, AddressCase{"tcp://a b:23", false, {}, "", 0},
        AddressCase{"telnet://127.0.0.1:23", false, {}, "", 0}),
    [](const ::testing::TestParamInfo<AddressCase>& info) {
        std::string name;
        for (const char c : std::string(info.param.text))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(Addresses, DevicesAreNoAddresses)
{
    for (const char* device :
         {"/dev/ttyUSB0", "ttyS0", "/dev/serial/by-id/usb-FTDI_x-if00-port0", "./tcp://x"})
        EXPECT_FALSE(IsNetAddress(device)) << device;
}

// A refusal reads as it is written: the address as typed, percent signs and all, and the
// example in the scheme it was typed with; no placeholder left over, no warning of Qt's.
TEST(Addresses, RefusalsQuoteTheTextAndTheExampleAsWritten)
{
    static QStringList warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { warnings << message; });
    const struct {
        const char* text;
        const char* says;
    } table[] = {
        {"tcp://127.0.0.1", "地址“tcp://127.0.0.1”无效：应为 主机:端口，例如 tcp://192.168.4.1:23。"},
        {"RFC2217://%1:23", "地址“RFC2217://%1:23”无效：应为 主机:端口，例如 RFC2217://192.168.4.1:23。"},
        {"tcp://%2%1", "地址“tcp://%2%1”无效：应为 主机:端口，例如 tcp://192.168.4.1:23。"},
        {"tcp://[1.2.3.4]:23", "地址“tcp://[1.2.3.4]:23”无效：方括号中应为 IPv6 地址。"},
        {"tcp://x:99999", "地址“tcp://x:99999”无效：端口应在 1 到 65535 之间。"},
        {"ftp://%1:21", "地址“ftp://%1:21”无效：只能是 tcp://主机:端口 或 rfc2217://主机:端口。"},
    };
    for (const auto& c : table) {
        QString why;
        EXPECT_FALSE(ParseNetAddress(QString::fromUtf8(c.text), &why)) << c.text;
        EXPECT_EQ(why.toStdString(), c.says);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

}  // namespace
