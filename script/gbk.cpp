#include "gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace {

// Code page 936 as glibc knows it (GBK with the euro sign at 0x80).
constexpr char kCodePage[] = "CP936";

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t Utf8Length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Converts `in` whole; where a character cannot be converted, appends `replacement` and
// skips what `skip` says of the byte at which it stopped.
template <class Skip>
std::string Convert(const char* to, const char* from, std::string_view in, std::string_view replacement,
                    Skip skip, bool* exact)
{
    if (exact)
        *exact = true;
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (exact)
            *exact = false;
        return std::string(in);
    }
    std::string out;
    char buffer[256];
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t r = ::iconv(cd, &src, &left, &dst, &room);
        const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (err != 0 && err != E2BIG) {
            out += replacement;
            const std::size_t n = std::min(left, skip(static_cast<unsigned char>(*src)));
            src += n;
            left -= n;
            if (exact)
                *exact = false;
        }
    }
    ::iconv_close(cd);
    return out;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk, bool* exact)
{
    return Convert(
        "UTF-8", kCodePage, gbk, "\xEF\xBF\xBD", [](unsigned char) { return std::size_t{1}; }, exact);
}

std::string Utf8ToGbk(std::string_view utf8, bool* exact)
{
    return Convert(kCodePage, "UTF-8", utf8, "?", Utf8Length, exact);
}
