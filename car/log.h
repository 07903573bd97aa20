// The car's log without a display: one line per frame, step and reply on a stream.
#pragma once

#include <QObject>
#include <cstdio>
#include <string>

#include "car/server.h"

namespace car {

// "1 step: 向前 500 毫秒", "abort", "repeat of frame 2", "not executed", ...
std::string FrameActionText(const DecodedFrame& frame, FrameAction action, int repeats);

class HeadlessLog : public QObject {
    Q_OBJECT
public:
    // `prefix` starts each line: which car it is when one process serves several ("2号车：").
    HeadlessLog(CarServer* server, std::FILE* out, std::string prefix = {});

private:
    void Print(const std::string& line);
    std::FILE* m_out;
    std::string m_prefix;
};

}  // namespace car
