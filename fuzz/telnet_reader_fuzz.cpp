// The telnet reader of a network bridge's stream: cut into pieces anywhere it gives the same
// data and the same answers as in one piece; its answers are whole option commands only, at
// most one per request, and a refusal once per option and side; a stream without commands
// comes out as it went in (a CR's NUL pad aside); and data escaped for the wire reads back
// exactly once binary is agreed.
#include <QByteArray>

#include <array>

#include "fuzz_support.h"
#include "link/telnet.h"

namespace {

bool IsOptionVerb(std::uint8_t b)
{
    return b == telnet::kWill || b == telnet::kWont || b == telnet::kDo || b == telnet::kDont;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t cuts = fuzz::Take(data, size, 2);
    const QByteArray stream(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    telnet::CReader whole;
    const QByteArray wholeData = whole.Feed(stream);
    const QByteArray wholeReplies = whole.TakeReplies();

    // Pieces of 1 to 16 bytes, their lengths drawn from the cut bits.
    telnet::CReader pieces;
    QByteArray pieceData;
    QByteArray pieceReplies;
    std::uint32_t bits = cuts | 1u;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = std::min<qsizetype>(1 + (bits & 15u), stream.size() - at);
        bits = bits * 1103515245u + 12345u;
        pieceData += pieces.Feed(stream.mid(at, n));
        pieceReplies += pieces.TakeReplies();
        at += n;
    }
    FUZZ_CHECK(pieceData == wholeData);
    FUZZ_CHECK(pieceReplies == wholeReplies);
    FUZZ_CHECK(wholeData.size() <= stream.size());

    // Answers: IAC verb option triples, no more than the requests in the stream.
    FUZZ_CHECK(wholeReplies.size() % 3 == 0);
    for (qsizetype i = 0; i < wholeReplies.size(); i += 3) {
        FUZZ_CHECK(std::uint8_t(wholeReplies[i]) == telnet::kIac);
        FUZZ_CHECK(IsOptionVerb(std::uint8_t(wholeReplies[i + 1])));
    }
    qsizetype requests = 0;
    for (qsizetype i = 0; i + 1 < stream.size(); ++i)
        requests += std::uint8_t(stream[i]) == telnet::kIac && IsOptionVerb(std::uint8_t(stream[i + 1]));
    FUZZ_CHECK(wholeReplies.size() / 3 <= requests);
    // An option neither side may enable is refused once at most on each side, however often
    // it is asked for.
    std::array<int, 512> refusals{};
    for (qsizetype i = 0; i < wholeReplies.size(); i += 3) {
        const auto option = std::uint8_t(wholeReplies[i + 2]);
        if (option == telnet::kBinary || option == telnet::kSuppressGoAhead || option == telnet::kComPort)
            continue;
        FUZZ_CHECK(++refusals[(std::uint8_t(wholeReplies[i + 1]) == telnet::kDont ? 256 : 0) + option] == 1);
    }

    // No IAC at all: the bytes themselves, less the NUL after each CR (binary was never agreed).
    if (!stream.contains(char(telnet::kIac))) {
        QByteArray expected;
        for (qsizetype i = 0; i < stream.size(); ++i)
            if (!(stream[i] == '\0' && i > 0 && stream[i - 1] == '\r'))
                expected += stream[i];
        FUZZ_CHECK(wholeData == expected);
    }

    // Once the bridge agreed to binary, escaped data reads back as it was.
    telnet::CReader binary;
    binary.Feed(QByteArray::fromHex("fffb00"));
    FUZZ_CHECK(binary.Feed(telnet::Escape(stream)) == stream);
    FUZZ_CHECK(binary.TakeReplies().isEmpty());
    return 0;
}
