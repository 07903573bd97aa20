// The car's end of the serial line: a pseudo-terminal it creates, or a device it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace car {

class Line {
public:
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Creates a pseudo-terminal in raw mode. The car keeps a descriptor of the terminal
    // side open itself, so the console may open and close it as often as it likes
    // without the car's side ever seeing a hang-up.
    static std::unique_ptr<Line> OpenPty(std::string* error);

    // Opens a serial device (or any terminal) at 19200 8N1, raw, no flow control.
    static std::unique_ptr<Line> OpenDevice(const std::string& path, std::string* error);

    // The descriptor to read and write, non-blocking.
    int Fd() const { return m_fd; }
    // The path the console should open.
    const std::string& Path() const { return m_path; }

    enum class ReadResult { Data, Nothing, HungUp };
    // Reads what is waiting, at most kReadChunkBytes, appending to `bytes`. The rest waits for
    // the next turn of the event loop, so that a flood on one car's line never keeps the
    // others of the same process from their turn (korvala-car --cars N).
    ReadResult Read(std::vector<std::uint8_t>* bytes);
    static constexpr std::size_t kReadChunkBytes = 4096;

    // Queues `bytes` behind what still waits and writes as much as the line takes now,
    // never waiting for it. False, and nothing queued, when the queue would grow beyond
    // kMaxQueuedBytes (nobody reads the line) or the line is gone.
    bool Send(const std::vector<std::uint8_t>& bytes);
    // Writes what waits, as far as the line takes it without waiting; false when the
    // line is gone (what waited is then dropped).
    bool Flush();
    // Bytes queued and not yet taken by the line.
    std::size_t Queued() const { return m_out.size() - m_outStart; }
    static constexpr std::size_t kMaxQueuedBytes = 64 * 1024;

    // A descriptor that turns readable when someone opens the line's terminal (a
    // pseudo-terminal only); -1 otherwise.
    int OpenWatchFd() const { return m_openWatch; }
    // True when the terminal was opened since the last call; clears the watch's events.
    bool TakeOpened();

private:
    Line() = default;

    int m_fd = -1;
    int m_heldSlave = -1;
    int m_openWatch = -1;
    std::vector<std::uint8_t> m_out;  // queued bytes; the first m_outStart are written
    std::size_t m_outStart = 0;
    std::string m_path;
};

}  // namespace car
