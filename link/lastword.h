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
// Each line keeps its word in a slot of its own (lastword::TakeSlot), so that every car of a
// fleet is told to stop on its own line, all of them written before any is waited for.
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
// How many lines may keep a last word at once: one per drive controller (each car of a
// fleet has its own line).
constexpr int kSlots = 64;

// A place of its own for one line's last word, for as long as the line's owner lives; -1
// when all kSlots are taken (that line then keeps none).
int TakeSlot();
void GiveBackSlot(int slot);

// Keeps `line.wire` ready for `line.fd` in `slot`; a line without a descriptor, or bytes
// that do not fit, disarm the slot instead.
void Arm(int slot, const RawLine& line);
void Disarm(int slot);
bool Armed(int slot);
// Whether any slot is armed.
bool Armed();

// Writes every armed word once (later calls write nothing), all of them before waiting for
// any, then waits up to `boundMs` in all for the lines to send them: a terminal's output
// queue and transmitter, a socket's unacknowledged data, ended in order behind them. True
// when some word was written.
bool Say(int boundMs = kBoundMs);

// Before a TCP connection to a bridge closes: reads out what the bridge sent and nobody read,
// and announces the end of our data behind the last byte, so that the close is no reset.
void EndConnectionInOrder(int fd);

// Says the last words from an atexit handler, registered once; a normal exit finds them
// disarmed and writes nothing.
void SayAtExit();

}  // namespace lastword
