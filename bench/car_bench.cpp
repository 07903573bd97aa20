// Throughput of the virtual car's frame decoder, fed byte by byte as the line delivers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "car/decoder.h"

namespace {

// `frames` full 12-step frames, with `noise` bytes of line noise ahead of each.
std::vector<std::uint8_t> Stream(int frames, int noise)
{
    std::vector<route::Step> steps;
    // Codes cycle through the single bits 1 to 128 and durations run from 7 to 1107, so step 11 is
    // code 8 for 1107 ms (0x0453), which fills both duration bytes.
    for (int i = 0; i < 12; ++i)
        steps.push_back({static_cast<std::uint16_t>(1 << (i % 8)), static_cast<std::uint16_t>(100 * i + 7)});
    const std::uint16_t sum = car::ChecksumOf(steps);
    std::vector<std::uint8_t> bytes;
    for (int f = 0; f < frames; ++f) {
        // With 16 noise bytes the values are 0x10 to 0x1F, so none can pass for the 0x55 that
        // opens a frame.
        for (int n = 0; n < noise; ++n)
            bytes.push_back(static_cast<std::uint8_t>(0x10 + n));
        // The length byte counts the steps alone, 12 * 4 = 48; header and checksum bring the frame
        // to 54 bytes.
        bytes.insert(bytes.end(), {0x55, 0xAA, 48, 0x00});
        for (const route::Step& s : steps)
            bytes.insert(
                bytes.end(),
                {static_cast<std::uint8_t>(s.code), static_cast<std::uint8_t>(s.code >> 8),
                 static_cast<std::uint8_t>(s.durationMs), static_cast<std::uint8_t>(s.durationMs >> 8)});
        bytes.push_back(static_cast<std::uint8_t>(sum));
        bytes.push_back(static_cast<std::uint8_t>(sum >> 8));
    }
    return bytes;
}

void BM_DecodeFullGroups(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = Stream(1000, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh decoder each iteration keeps state from one pass out of the next.
        car::FrameDecoder decoder;
        int good = 0;
        for (std::uint8_t b : bytes)
            if (auto frame = decoder.Feed(b); frame && frame->Ok())
                ++good;
        benchmark::DoNotOptimize(good);
        benchmark::DoNotOptimize(decoder.TakeNoise());
        if (good != 1000)
            state.SkipWithError("frames lost");
    }
    // Noise counts as bytes but not as items: with 16 per frame, one iteration is 70000 bytes and
    // 1000 frames.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_DecodeFullGroups)->Arg(0)->Arg(16);

}  // namespace
