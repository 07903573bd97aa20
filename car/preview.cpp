/*
 * Turns a fixed-size .grp or .rmc image into named groups of steps, then into a route with an
 * error band. The extension picks the layout, which sets the exact size to read; the image is then
 * parsed header first, with its count checked before any slot is touched. A program is parsed as a
 * run of group images, so both layouts share one group parser. Failures return false with a
 * message, and the caller's result is assigned only after the whole image has parsed.
 */
#include "car/preview.h"

#include "script/gbk.h"
#include "script/scriptfile.h"

#include <cctype>
#include <cstring>

namespace car {

namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    // The top byte is widened to unsigned first: as a promoted int, a value of 0x80 or more would
    // shift into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::size_t kTextBytes = 31;

// The text of a 31-byte field up to its NUL, or all 31 bytes when it holds none.
std::string FieldText(const std::uint8_t* field)
{
    const void* nul = std::memchr(field, 0, kTextBytes);
    const std::size_t n = nul ? static_cast<const std::uint8_t*>(nul) - field : kTextBytes;
    return std::string(reinterpret_cast<const char*>(field), n);
}

// `item`: the group's place in a program, from 1; 0 for a group file.
bool ParseGroup(const std::uint8_t* image, std::uint32_t item, PreviewGroup* group, std::string* error)
{
    group->name = GbkToUtf8(FieldText(image));
    const std::uint32_t count = Le32(image + 32);
    // Must come before the loop: 12 is accepted, while 13 would read past this group's 468 bytes.
    if (count > kGroupSlots) {
        *error = GroupCountReason(count, item);
        return false;
    }
    group->steps.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        // Slot 1 starts at 36 + 36 = 72, so its code is at 104 and its duration at 106. The slot's
        // text is not read.
        const std::uint8_t* slot = image + kHeaderBytes + i * kCommandBytes;
        group->steps.push_back({Le16(slot + 32), Le16(slot + 34)});
    }
    return true;
}

}  // namespace

bool ParsePreviewImage(const std::vector<std::uint8_t>& image, bool program, PreviewFile* out,
                       std::string* error)
{
    const std::size_t expected = program ? kProgramFileBytes : kGroupFileBytes;
    if (image.size() != expected) {
        *error = SizeReason(static_cast<long long>(image.size()), expected);
        return false;
    }
    PreviewFile file;
    file.program = program;
    if (!program) {
        PreviewGroup group;
        if (!ParseGroup(image.data(), 0, &group, error))
            return false;
        file.name = group.name;
        file.groups.push_back(std::move(group));
        *out = std::move(file);
        return true;
    }
    file.name = GbkToUtf8(FieldText(image.data()));
    const std::uint32_t count = Le32(image.data() + 32);
    if (count > kProgramSlots) {
        *error = ProgramCountReason(count);
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        PreviewGroup group;
        // With i = 1 the group starts at 36 + 468 = 504 and is reported as item 2. One bad group
        // refuses the whole program.
        if (!ParseGroup(image.data() + kHeaderBytes + i * kGroupFileBytes, i + 1, &group, error))
            return false;
        file.groups.push_back(std::move(group));
    }
    *out = std::move(file);
    return true;
}

bool ReadPreviewFile(const std::string& path, PreviewFile* out, std::string* error)
{
    auto endsWith = [&path](const char* ext) {
        const std::size_t n = std::strlen(ext);
        if (path.size() < n)
            return false;
        // Only the path's characters are lowered, so `ext` must be given in lower case; "A.RMC"
        // then matches ".rmc".
        for (std::size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != ext[i])
                return false;
        return true;
    };
    const bool program = endsWith(".rmc");
    if (!program && !endsWith(".grp")) {
        *error = "“" + path + "”不是 .grp 或 .rmc 文件";
        return false;
    }
    // The console's own loader: only a regular file of the exact size is read, so a
    // directory, FIFO, device or huge file is refused before any of it is read.
    std::vector<std::uint8_t> image(program ? kProgramFileBytes : kGroupFileBytes);
    const std::string reason = ReadFileImage(path, image.data(), image.size());
    // Parsing runs only if the read gave no reason; otherwise `error` is still unset by it, so the
    // message below takes `reason` instead.
    if (!reason.empty() || !ParsePreviewImage(image, program, out, error)) {
        *error = "无法预览“" + path + "”：" + (reason.empty() ? *error : reason);
        return false;
    }
    return true;
}

route::Route PreviewRoute(const PreviewFile& file, const profile::CarProfile& car)
{
    route::Route route = profile::RouteOf(car, file.groups);
    route.SetErrorBand(profile::ErrorBandOf(car, file.groups));
    return route;
}

}  // namespace car
