// Encoding, scanning and file round trips of the script model and the link's list side.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "link/frame.h"
#include "link/receiver.h"
#include "script/commandlist.h"
#include "script/programrun.h"

namespace {

// Fills the program through `single` alone; the caller's list is never passed in, so the two meet
// in state they share. The first argument cycles through 1 to 10 while the second climbs from 100
// to 199: i = 37 composes (8, 137).
void FillProgram(CSingleCommand& single)
{
    for (int i = 0; i < 100; ++i) {
        single.Compose(static_cast<std::uint16_t>(1 + i % 10), static_cast<std::uint16_t>(100 + i));
        single.AddToProgram();
    }
}

void BM_BuildFrameFullGroup(benchmark::State& state)
{
    CSingleCommand single;
    CGroupList group;
    for (int i = 0; i < 12; ++i) {
        single.Compose(1, static_cast<std::uint16_t>(500 + i));
        single.AddToGroup();
    }
    // Outside the timed loop, so the iterations measure `BuildFrame` alone, repeated on one
    // prepared group.
    group.PrepareRun();
    ByteArray frame;
    for (auto _ : state) {
        benchmark::DoNotOptimize(group.BuildFrame(frame));
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_BuildFrameFullGroup);

// A whole program run: start from the program's copy, then one advance per acknowledgement.
void BM_ProgramRun(benchmark::State& state)
{
    CProgramList program;
    CSingleCommand single;
    FillProgram(single);
    ByteArray frame;
    CProgramRun run;
    for (auto _ : state) {
        // `Start` is inside the timed loop, so an iteration also pays for `Record()` and for
        // rewinding `run` to index 0. The walk ends when `Advance` finds nothing more or a frame
        // can't be built.
        for (bool more = run.Start(program.Record(), 0); more && run.BuildFrame(frame); more = run.Advance())
            benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_ProgramRun);

void BM_ReceiverBurst(benchmark::State& state)
{
    ByteArray burst(static_cast<std::size_t>(state.range(0)), 0x11);
    burst[burst.size() / 2] = 0xAA;
    burst[burst.size() / 2 + 1] = 0x55;
    burst[burst.size() / 2 + 2] = 0x02;
    // One receiver takes all the bursts, so any state it keeps carries over between iterations.
    CReplyReceiver rx;
    for (auto _ : state)
        benchmark::DoNotOptimize(rx.Feed(burst));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReceiverBurst)->Arg(4)->Arg(256)->Arg(4096);

void BM_ProgramSaveLoad(benchmark::State& state)
{
    namespace fs = std::filesystem;
    // `Save` and `Load` get a bare name, so the working directory decides where the file lands;
    // the process id keeps concurrent runs apart.
    const fs::path old = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("korvala-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);
    {
        CProgramList program;
        CSingleCommand single;
        FillProgram(single);
        for (auto _ : state) {
            program.Save("bench");
            benchmark::DoNotOptimize(program.Load("bench"));
        }
    }
    // Leave the directory before deleting it, or later benchmarks would run in one that no longer
    // exists.
    fs::current_path(old);
    fs::remove_all(dir);
}
BENCHMARK(BM_ProgramSaveLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
