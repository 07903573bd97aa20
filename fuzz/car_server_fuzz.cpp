// The car in-process, fed bytes in batches at chosen times: it never fails, answers every
// frame it carries out, abort and repeat included, exactly once, and answers nothing else.
#include <QCoreApplication>

#include "car/server.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Static, so the one application object Qt allows per process outlives this call and serves
    // every input.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    car::CarOptions options;
    options.instant = true;
    car::CarServer server(nullptr, options);
    int answerable = 0, replies = 0, frames = 0;
    QObject::connect(&server, &car::CarServer::FrameReceived,
                     [&](int number, const car::DecodedFrame& frame, car::FrameAction action, int) {
                         // Numbers must run 1, 2, 3 without gaps, since the count is raised before
                         // it is compared.
                         FUZZ_CHECK(number == ++frames);
                         FUZZ_CHECK(frame.Ok() == (action != car::FrameAction::Rejected));
                         answerable += action != car::FrameAction::Rejected;
                     });
    QObject::connect(&server, &car::CarServer::ReplySent,
                     [&](int, const std::vector<std::uint8_t>& bytes, const QString&) {
                         FUZZ_CHECK(bytes == (std::vector<std::uint8_t>{0xAA, 0x55, 0x02, 0x00}));
                         ++replies;
                     });
    std::int64_t now = 0;
    while (size > 0) {
        // Each batch starts with a length byte and a byte of milliseconds to add, so time never
        // runs backwards. A length of 5 with 3 bytes left feeds those 3.
        const std::uint32_t length = fuzz::Take(data, size, 1);
        now += fuzz::Take(data, size, 1);
        const std::size_t n = std::min<std::size_t>(length, size);
        server.Receive(std::vector<std::uint8_t>(data, data + n), now);
        data += n;
        size -= n;
        // This byte is consumed between batches whatever its value; only 0xFF reopens the line.
        if (size > 0 && fuzz::Take(data, size, 1) == 0xFF)
            server.LineOpened();
    }
    // No event loop runs here, so with the instant option each reply must already have been sent
    // from within Receive or LineOpened.
    FUZZ_CHECK(replies == answerable);
    FUZZ_CHECK(!server.Busy());
    FUZZ_CHECK(server.FramesReceived() == frames);
    return 0;
}
