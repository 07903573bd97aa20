// GBK conversion: GbkToUtf8 gives well-formed UTF-8 and, when exact, converts back to the
// same bytes; Utf8ToGbk never loses a single-byte character, whatever surrounds it.
#include <string>

#include "fuzz_support.h"
#include "script/gbk.h"

namespace {

bool WellFormedUtf8(const std::string& s)
{
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = Utf8SequenceLength(std::string_view(s).substr(at));
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

// The single-byte characters of a GBK string, skipping two-byte ones whole.
std::string GbkSingles(const std::string& gbk)
{
    std::string out;
    for (std::size_t i = 0; i < gbk.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(gbk[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size())
            ++i;
        else if (c < 0x80)
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string in(reinterpret_cast<const char*>(data), size);

    bool exact = false;
    const std::string utf8 = GbkToUtf8(in, &exact);
    FUZZ_CHECK(WellFormedUtf8(utf8));
    if (exact) {
        bool back = false;
        FUZZ_CHECK(Utf8ToGbk(utf8, &back) == in);
        FUZZ_CHECK(back);
    }

    const std::string gbk = Utf8ToGbk(in, &exact);
    FUZZ_CHECK(!exact || WellFormedUtf8(in));  // exact: nothing was replaced
    // Every ASCII byte of the input is a character of its own in UTF-8; it must come
    // through in order. Replacements add '?' only.
    std::string ascii, singles;
    for (char c : in)
        if (static_cast<unsigned char>(c) < 0x80 && c != '?')
            ascii += c;
    for (char c : GbkSingles(gbk))
        if (c != '?')
            singles += c;
    FUZZ_CHECK(singles == ascii);
    return 0;
}
