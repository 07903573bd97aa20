// The desktop programs' command lines (the console, korvala-car), read before Qt starts with
// the one reader of cmdline/: --help, --version and a wrong option answer without a display,
// and Qt's own options (-platform, -style, ...) pass through to Qt.
#pragma once

#include <QString>

#include <vector>

#include "cmdline/reader.h"

namespace desktop {

// `options` and Qt's own GUI options after them, read as Qt spells them (-platform
// offscreen, -reverse): the program's table for cmdline::Reading.
std::vector<cmdline::Option> WithQtOptions(std::vector<cmdline::Option> options);

// Why the command line was refused, in Chinese; `shown` makes the words of argv text.
QString ProblemText(const cmdline::Word& problem, QString (*shown)(const std::string&));

// Prints "program: problem" and the usage `help` to standard error; returns 2, the status of
// a wrong command line.
int RefuseCommandLine(const char* program, const QString& problem, const QString& help);

}  // namespace desktop
