#include "gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

namespace {

// Code page 936 as glibc knows it (GBK with the euro sign at 0x80).
constexpr char kCodePage[] = "CP936";

// A converter from one encoding to another, opened once per thread: opening one looks the
// code pages up again each time, which cost more than converting a status line.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
    ~Converter()
    {
        if (Ok())
            ::iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // In its initial state, as a freshly opened one.
    iconv_t Fresh()
    {
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return m_cd;
    }

private:
    iconv_t m_cd;
};

// Converts `in` whole; where a character cannot be converted, appends `replacement` and
// skips what `skip` says of the bytes from where it stopped.
template <class Skip>
std::string Convert(Converter& converter, std::string_view in, std::string_view replacement, Skip skip,
                    bool* exact)
{
    if (exact)
        *exact = true;
    if (!converter.Ok()) {
        if (exact)
            *exact = false;
        return std::string(in);
    }
    iconv_t cd = converter.Fresh();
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
            const std::size_t n = std::min(left, skip(std::string_view(src, left)));
            src += n;
            left -= n;
            if (exact)
                *exact = false;
        }
    }
    return out;
}

// Where a character cannot be converted: a whole character the code page lacks, or a
// single byte that starts none, so the bytes after it are converted on their own.
std::size_t Utf8Skip(std::string_view s)
{
    return std::max<std::size_t>(1, Utf8SequenceLength(s));
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view s)
{
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty())
        return 0;
    const unsigned char lead = byte(0);
    std::size_t n = 1;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        low = lead == 0xE0 ? 0xA0 : low;    // no overlong forms
        high = lead == 0xED ? 0x9F : high;  // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;  // nothing above U+10FFFF
    } else {
        return lead < 0x80 ? 1 : 0;
    }
    if (s.size() < n || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return n;
}

std::string GbkToUtf8(std::string_view gbk, bool* exact)
{
    thread_local Converter toUtf8("UTF-8", kCodePage);
    return Convert(
        toUtf8, gbk, "\xEF\xBF\xBD", [](std::string_view) { return std::size_t{1}; }, exact);
}

std::string Utf8ToGbk(std::string_view utf8, bool* exact)
{
    thread_local Converter toGbk(kCodePage, "UTF-8");
    return Convert(toGbk, utf8, "?", Utf8Skip, exact);
}

std::vector<std::string> UnstorableInGbk(std::string_view utf8)
{
    std::vector<std::string> found;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t n = Utf8Skip(utf8.substr(at));
        const std::string one(utf8.substr(at, n));
        at += n;
        bool exact = false;
        Utf8ToGbk(one, &exact);
        if (!exact && std::find(found.begin(), found.end(), one) == found.end())
            found.push_back(one);
    }
    return found;
}
