// Shared by the fuzz targets: a failed property aborts with a message (libFuzzer then
// saves the input), and inputs become files where the code under test reads files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition)                                                                            \
    do {                                                                                                 \
        if (!(condition)) {                                                                              \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                                \
        }                                                                                                \
    } while (0)

namespace fuzz {

// A private folder for this process's files, made once.
inline const std::string& Folder()
{
    // Never destroyed: the clean-up at exit still needs it.
    static const std::string& folder = *[] {
        const char* tmp = std::getenv("TMPDIR");
        auto* name = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/korvala-fuzz-XXXXXX");
        if (!::mkdtemp(name->data()))
            std::abort();
        std::atexit([] { [[maybe_unused]] int r = std::system(("rm -rf '" + Folder() + "'").c_str()); });
        return name;
    }();
    return folder;
}

// Writes `size` bytes to `path`, replacing what was there.
inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// What a reader of text says of a text it refuses: a line of the text, a column within it (or
// just past its end) and words for it.
inline void CheckRefusalPlace(std::string_view text, int line, int column, const std::string& what)
{
    int lines = 1;
    for (const char c : text)
        lines += c == '\n';
    FUZZ_CHECK(line >= 1 && line <= lines);
    FUZZ_CHECK(column >= 1 && static_cast<std::size_t>(column) <= text.size() + 1);
    FUZZ_CHECK(!what.empty());
}

// Reads a little-endian number of `n` bytes from the front of the input, consuming them.
inline std::uint32_t Take(const std::uint8_t*& data, std::size_t& size, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n && size > 0; ++i, ++data, --size)
        v |= static_cast<std::uint32_t>(*data) << (8 * i);
    return v;
}

}  // namespace fuzz
