// What the benchmarks that run the console in their own process share: a message or a
// question the console would show ends the benchmark, named, since nobody is there to answer.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "console/seams.h"

namespace bench {

inline void RefuseMessageBoxes(const char* bench)
{
    static const char* name = bench;
    SetMessageBoxHandler([](const MessageBoxRequest& r) {
        std::fprintf(stderr, "%s: the console showed a message: %s\n", name, qPrintable(r.text));
        std::_Exit(3);
    });
    SetQuestionHandler([](const QuestionRequest& r) -> int {
        std::fprintf(stderr, "%s: the console asked: %s\n", name, qPrintable(r.text));
        std::_Exit(3);
    });
}

}  // namespace bench
