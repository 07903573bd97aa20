// The desktop programs' command lines, read before Qt starts: --help, --version and a wrong
// option answer without a display, and Qt's own options (-platform, -style, ...) pass through.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace desktop {

// Adds Qt's own GUI options to `parser`, hidden from its help, and makes single-dash words
// long options as Qt reads them (-platform offscreen, -reverse).
void AcceptQtOptions(QCommandLineParser& parser);

// Why `parser.parse` refused the command line, in Chinese.
QString ParseErrorText(const QCommandLineParser& parser);

// Prints "program: problem" and the usage `help` to standard error; returns 2, the status of
// a wrong command line.
int RefuseCommandLine(const char* program, const QString& problem, const QString& help);

}  // namespace desktop
