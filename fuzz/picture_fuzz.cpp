// The car picture reader: whatever car.bmp holds, it reads at most what was asked, from
// just past the file header, and only a 480 x 480, 24-bit, uncompressed picture is drawable.
#include <cstring>
#include <vector>

#include "console/picture.h"
#include "fuzz_support.h"

namespace {

std::uint32_t Le(const std::uint8_t* p, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint32_t flags = fuzz::Take(data, size, 1);
    std::vector<std::uint8_t> file(data, data + size);
    if (flags & 1)  // the full size, so the header decides
        file.resize(kPictureOffset + kPictureBytes, static_cast<std::uint8_t>(flags));
    const std::string path = fuzz::Folder() + "/car.bmp";
    fuzz::WriteFile(path, file.data(), file.size());

    static std::vector<std::uint8_t> buffer(kPictureBytes + 16);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    const std::size_t want = (flags & 2) ? kPictureBytes : (flags >> 2) * 64;
    const std::size_t got = ReadPicture(path.c_str(), buffer.data(), want);
    const std::size_t body = file.size() > kPictureOffset ? file.size() - kPictureOffset : 0;
    FUZZ_CHECK(got == std::min(want, body));
    FUZZ_CHECK(got == 0 || std::memcmp(buffer.data(), file.data() + kPictureOffset, got) == 0);
    FUZZ_CHECK(buffer[want] == 0xEE);  // nothing beyond what was asked

    const std::uint8_t* h = buffer.data();
    const bool drawable = got >= kPictureBytes && Le(h, 4) == kPictureInfoBytes &&
                          Le(h + 4, 4) == kPictureSide && Le(h + 8, 4) == kPictureSide &&
                          Le(h + 12, 2) == 1 && Le(h + 14, 2) == 24 && Le(h + 16, 4) == 0 &&
                          Le(h + 32, 4) == 0;
    FUZZ_CHECK(IsDrawablePicture(buffer.data(), got) == drawable);
    return 0;
}
