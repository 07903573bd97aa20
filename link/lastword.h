// The last word: the bytes that stop the car, kept ready beside the open line for a process
// that ends without its event loop. Qt's X11 plugin, for one, calls exit(1) from inside the
// event loop when the X connection breaks (xkill, a crashed X server, a dropped ssh -X): the
// window, the run line and the serial control may be half gone by then, and nothing that
// owns them runs again. So the drive controller arms the last word while the car may still
// be carrying out a frame (the line's descriptor and the abort frame exactly as it goes on
// that line, a bridge's escaping included), and disarms it once nothing is owed or its own
// exit has told the car to stop. An atexit handler says it; so may anything else that ends
// the process outside the event loop.
//
// Plain data and system calls only: saying it allocates nothing, takes no lock and touches
// no Qt object, so it is safe in an atexit handler and in a signal handler.
#pragma once

#include <sys/types.h>

#include <QByteArray>

#include <cstddef>

struct CLastWord {
    static constexpr std::size_t kMaxBytes = 64;

    int fd = -1;
    // What the descriptor led to when armed: a descriptor closed and reused since (by the log
    // file, say) is not the line and gets nothing.
    dev_t device = 0;
    ino_t inode = 0;
    unsigned char bytes[kMaxBytes] = {};
    std::size_t size = 0;
};

// The bytes as the line takes them, and its descriptor; fd -1: nothing can be written past
// the device (closed, still connecting, a device of the tests' making).
struct RawLine {
    int fd = -1;
    QByteArray wire;
};

namespace lastword {

// How long saying it may wait for the line to take the bytes and send them on.
constexpr int kBoundMs = 300;

// Keeps `line.wire` ready for `line.fd`; a line without a descriptor, or bytes that do not
// fit, disarm instead.
void Arm(const RawLine& line);
void Disarm();
bool Armed();

// Writes the armed bytes once (later calls write nothing) and waits up to `boundMs` for the
// line to send them: a terminal's output queue and transmitter, a socket's unacknowledged
// data, ended in order behind them. True when the bytes were written.
bool Say(int boundMs = kBoundMs);

// Before a TCP connection to a bridge closes: reads out what the bridge sent and nobody read,
// and announces the end of our data behind the last byte, so that the close is no reset.
void EndConnectionInOrder(int fd);

// Says the last word from an atexit handler, registered once; a normal exit finds it
// disarmed and writes nothing.
void SayAtExit();

}  // namespace lastword
