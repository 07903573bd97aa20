// The car's frame decoder: a stream fed whole and the same stream split at any point give
// the same frames and noise; every byte is accounted for exactly once; a good frame's
// bytes are a frame its steps would make.
#include <vector>

#include "car/decoder.h"
#include "fuzz_support.h"

namespace {

struct Outcome {
    std::vector<car::DecodedFrame> frames;
    std::vector<std::uint8_t> noise;
};

// Feeds `parts` one after another, each at its own time.
Outcome Decode(const std::vector<std::vector<std::uint8_t>>& parts, const std::vector<std::int64_t>& at)
{
    car::FrameDecoder decoder;
    Outcome out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::uint8_t b : parts[i])
            if (std::optional<car::DecodedFrame> f = decoder.Feed(b, at[i]))
                out.frames.push_back(*f);
    out.noise = decoder.TakeNoise();
    return out;
}

bool Same(const Outcome& a, const Outcome& b)
{
    if (a.frames.size() != b.frames.size() || a.noise != b.noise)
        return false;
    for (std::size_t i = 0; i < a.frames.size(); ++i)
        if (a.frames[i].status != b.frames[i].status || a.frames[i].bytes != b.frames[i].bytes ||
            a.frames[i].steps != b.frames[i].steps)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t cut = fuzz::Take(data, size, 2);
    const std::int64_t pause = fuzz::Take(data, size, 1);  // before the second part, in ms
    const std::vector<std::uint8_t> stream(data, data + size);
    const std::size_t k = size ? cut % (size + 1) : 0;
    const std::vector<std::uint8_t> first(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(k));
    const std::vector<std::uint8_t> second(stream.begin() + static_cast<std::ptrdiff_t>(k), stream.end());

    // Within a frame's pace, a split changes nothing.
    const Outcome whole = Decode({stream}, {0});
    const Outcome split =
        Decode({first, second}, {0, std::min<std::int64_t>(pause, car::FrameDecoder::kMaxPauseMs)});
    FUZZ_CHECK(Same(whole, split));

    // Frames, noise and an unfinished frame's bytes add up to the stream. A damaged header
    // whose last byte is 0x55 shares that byte with the frame it may start.
    const Outcome paused = Decode({first, second}, {0, pause});
    for (const Outcome* o : {&whole, &paused}) {
        std::size_t counted = o->noise.size();
        for (const car::DecodedFrame& f : o->frames) {
            counted += f.bytes.size();
            const bool badHeader =
                f.status == car::FrameStatus::BadLength || f.status == car::FrameStatus::BadReserved;
            if (badHeader && f.bytes.back() == car::FrameDecoder::kSync1)
                --counted;
            if (f.Ok()) {
                FUZZ_CHECK(f.steps.size() >= 1 && f.steps.size() <= car::FrameDecoder::kMaxSteps);
                FUZZ_CHECK(f.bytes.size() == 6 + 4 * f.steps.size());
                FUZZ_CHECK(f.checksum == car::ChecksumOf(f.steps));
                FUZZ_CHECK(f.bytes[0] == 0x55 && f.bytes[1] == 0xAA && f.bytes[3] == 0);
            }
        }
        FUZZ_CHECK(counted <= size);
        FUZZ_CHECK(size - counted < 6 + 4 * car::FrameDecoder::kMaxSteps);  // at most one frame unfinished
    }
    return 0;
}
