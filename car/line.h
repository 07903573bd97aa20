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
    // Reads what is waiting, appending to `bytes`.
    ReadResult Read(std::vector<std::uint8_t>* bytes);

    // Writes all of `bytes`; false when the line would not take them (nobody is reading
    // and its buffer is full, or it hung up).
    bool Write(const std::vector<std::uint8_t>& bytes);

private:
    Line() = default;

    int m_fd = -1;
    int m_heldSlave = -1;
    std::string m_path;
};

}  // namespace car
