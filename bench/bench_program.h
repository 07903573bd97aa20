// The program the line benchmarks run: GROUPS saved groups of 12 steps each (54-byte frames,
// 28.1 ms on the wire at 19200 8N1), made through the list classes as an operator makes one,
// and the frames a run of it sends, in order.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QString>

#include "bench_support.h"

#include "script/commandlist.h"
#include "script/gbktext.h"
#include "script/programrun.h"

namespace bench {

constexpr int kSteps = 12;
constexpr double kWireMs = (4 * kSteps + 6) * 10 * 1000.0 / 19200;  // 54 bytes, 10 bits each: 28.1 ms

// The frames of one run of the current program, as a run encodes them.
inline std::vector<std::vector<char>> RunFrames(CProgramList& program, int groups)
{
    std::vector<std::vector<char>> frames;
    CProgramRun run;
    run.Start(program.Record(), 0);
    for (int g = 0; g < groups; ++g, run.Advance()) {
        ByteArray frame;
        run.BuildFrame(frame);
        frames.emplace_back(frame.begin(), frame.end());
    }
    return frames;
}

// Fills the store's program with `groups` saved groups of 12 steps each (their .grp files in
// the current folder, as saving a group writes them); its frames. `saveAs`: the program is
// also saved under that name (.rmc), unless empty.
inline std::vector<std::vector<char>> MakeProgram(int groups, const char* saveAs = "")
{
    static constexpr std::uint16_t kCodes[] = {1, 2, 4, 8, 5, 9, 6, 10};
    CCommandList::ResetStore();
    CProgramList program;
    CGroupList group;
    CSingleCommand single;
    for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < kSteps; ++i) {
            const int k = g * kSteps + i;
            single.Compose(kCodes[k % 8], static_cast<std::uint16_t>(100 + k % 900));
            single.AddToGroup();
        }
        group.Save(ToGbk(QStringLiteral("巡逻%1").arg(g + 1)));  // only saved groups join a program
        group.AddToProgram();
        for (int i = 0; i < kSteps; ++i)
            group.Delete();
    }
    if (*saveAs)
        program.Save(saveAs);
    return RunFrames(program, groups);
}

inline bool WriteFile(const std::string& path, const std::vector<std::vector<char>>& frames)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    for (const std::vector<char>& b : frames)
        std::fwrite(b.data(), 1, b.size(), f);
    return std::fclose(f) == 0;
}

// The number after `key` in a child's output, or -1.
inline long long Field(const std::string& text, const std::string& key)
{
    const std::size_t at = text.find(key + " ");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size() + 1);
}

// A responder's figures over all its rounds: it plays the console's side of the line, sending
// each next frame on each acknowledgement, in a process of its own that prints "cpu_ns N".
struct Responder {
    explicit Responder(const char* n) : name(n) {}
    const char* name;
    std::vector<double> latencyUs;
    long long cpuNs = 0;
    long long xCpuNs = 0;  // the X server's, while the responder ran
    long long groups = 0;
    int frames = 0;
    int differing = 0;
    std::string failure;

    double CpuUsPerGroup() const { return cpuNs / 1000.0 / std::max<long long>(1, groups); }
    double XCpuUsPerGroup() const { return xCpuNs / 1000.0 / std::max<long long>(1, groups); }
    // Percent of the time one frame takes on the wire.
    double CpuShareOfWire() const { return CpuUsPerGroup() / (kWireMs * 10); }
    double P(double q) const { return Percentile(latencyUs, q); }

    // Plays the car on `master` for `child`'s `runs` runs of `expected` (Serve), acknowledging
    // each frame `paceUs` after it; takes in the round's figures. The child's output, or none
    // when it or the line failed (said in `failure`).
    std::optional<std::string> Round(Child& child, int master, const std::vector<std::vector<char>>& expected,
                                     int runs, int firstFrameTimeoutMs, long long paceUs)
    {
        const Served s = Serve(master, expected, runs, firstFrameTimeoutMs, paceUs);
        if (!s.error.empty())
            ::kill(child.pid, SIGKILL);
        int status = 0;
        const std::string out = Finish(child, &status);
        if (!s.error.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failure = s.error.empty() ? "the responder failed" : s.error;
            return std::nullopt;
        }
        latencyUs.insert(latencyUs.end(), s.latencyUs.begin(), s.latencyUs.end());
        frames += s.frames;
        differing += s.differing;
        cpuNs += Field(out, "cpu_ns");
        groups += static_cast<long long>(runs) * static_cast<long long>(expected.size());
        return out;
    }
};

// A command line given as one text ("valgrind --tool=callgrind"), word by word, then `args`.
inline std::vector<std::string> Under(const std::string& command, std::vector<std::string> args)
{
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string word; in >> word;)
        words.push_back(word);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

}  // namespace bench
