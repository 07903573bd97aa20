// Whether the console has a display to open its window on, asked before Qt starts: Qt's own
// answer to a display it cannot reach is an English message and an abort (status 134).
#pragma once

#include <QString>

// The exit status of a console that found no display to open.
inline constexpr int kNoDisplayStatus = 1;

// What keeps the console from opening its window, in Chinese; empty when the display opens
// or when another platform than X11 was asked for (-platform, QT_QPA_PLATFORM, Wayland).
QString DisplayProblem(int argc, char* argv[]);
