/*
 * Walks the word from front to back, copying each well-formed UTF-8 sequence whole and mapping a
 * byte that starts none to a lone surrogate.
 */
#include "car/args.h"

#include "script/gbk.h"

namespace car {

QString DecodeArgument(const std::string& bytes)
{
    QString out;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n = Utf8SequenceLength(std::string_view(bytes).substr(at));
        if (n == 0) {
            // Byte 0xFF becomes 0xDCFF.
            out += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        out += QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(n));
        at += n;
    }
    return out;
}

}  // namespace car
