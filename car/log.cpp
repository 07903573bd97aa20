/*
 * Turns a CarServer's signals into lines of text on a stream, for a car that runs without a
 * window. The constructor makes the connections and everything after that is driven by the
 * signals: each handler builds its text and hands it to Print, which adds the prefix. The log is a
 * child of the server and is deleted with it, so the stream must stay open as long as the server
 * lives.
 */
#include "car/log.h"

#include <cmath>
#include <utility>

#include "route/motion.h"
#include "script/hex.h"

namespace car {

// Only Movement leaves the switch and gets its steps listed, as in "2 步：" and two steps with "，"
// between them. `repeats` is read for Repeat alone, as the number of the frame driven again.
std::string FrameActionText(const DecodedFrame& frame, FrameAction action, int repeats)
{
    switch (action) {
    case FrameAction::Rejected:
        return "不执行";
    case FrameAction::Abort:
        return "中止";
    case FrameAction::Repeat:
        return "再次执行第 " + std::to_string(repeats) + " 帧";
    case FrameAction::NothingToRepeat:
        return "再次执行：还没有运动帧，不执行";
    case FrameAction::Movement:
        break;
    }
    std::string text = std::to_string(frame.steps.size()) + " 步：";
    for (std::size_t i = 0; i < frame.steps.size(); ++i) {
        if (i)
            text += "，";
        text += StepWords(frame.steps[i].code, frame.steps[i].durationMs);
    }
    return text;
}

HeadlessLog::HeadlessLog(CarServer* server, std::FILE* out, std::string prefix)
    : QObject(server), m_out(out), m_prefix(std::move(prefix))
{
    connect(server, &CarServer::NoiseSkipped, this, [this](const std::vector<std::uint8_t>& bytes) {
        // The first bytes say what the noise is; a flood would otherwise log thrice its size.
        constexpr std::size_t kShownBytes = 32;
        const bool cut = bytes.size() > kShownBytes;
        // begin() + 32 is valid only when there are more than 32 bytes, which `cut` makes sure of.
        // Of 100 bytes the line gives the count 100, the first 32 and "…"; exactly 32 are shown
        // whole.
        const std::vector<std::uint8_t> shown(bytes.begin(), cut ? bytes.begin() + kShownBytes : bytes.end());
        Print("噪声：跳过 " + std::to_string(bytes.size()) + " 字节：" + HexBytes(shown) + (cut ? " …" : ""));
    });
    connect(server, &CarServer::FrameReceived, this,
            [this](int number, const DecodedFrame& frame, FrameAction action, int repeats) {
                Print("帧 " + std::to_string(number) + "：" + HexBytes(frame.bytes) + " | " +
                      StatusText(frame) + " | " + FrameActionText(frame, action, repeats));
            });
    connect(server, &CarServer::StepFinished, this,
            [this, server](int frame, int index, int count, route::Step step, const route::Pose& pose,
                           double doneMs, bool interrupted) {
                // Frame 3, index 1, count 2 reads "步骤 3.1/2".
                std::string line = "步骤 " + std::to_string(frame) + "." + std::to_string(index) + "/" +
                                   std::to_string(count) + "：" + StepWords(step.code, step.durationMs);
                if (interrupted)
                    line += " | " + std::to_string(std::lround(doneMs)) + " 毫秒后中止";
                Print(line + " | " + route::PoseText(pose));
                // The ruler, as the window shows it: what a tape measure would say.
                if (const auto& move = server->LastMove())
                    Print(MoveText(*move) + "；" + PoseRulerText(pose));
            });
    connect(server, &CarServer::ReplySent, this,
            [this](int number, const std::vector<std::uint8_t>& bytes, const QString& note) {
                std::string line = "应答 " + std::to_string(number) + "：";
                // Empty `bytes` stand for a dropped reply; its note is then left out.
                line += bytes.empty() ? std::string("丢弃") : HexBytes(bytes);
                if (!bytes.empty() && !note.isEmpty())
                    line += "（" + note.toStdString() + "）";
                Print(line);
            });
    connect(server, &CarServer::Warning, this,
            [this](const QString& text) { Print("警告：" + text.toStdString()); });
}

void HeadlessLog::Print(const std::string& line)
{
    // Flushed after each line, because a stream that goes to a pipe or file is otherwise held back
    // until its buffer fills.
    std::fputs((m_prefix + line).c_str(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

}  // namespace car
