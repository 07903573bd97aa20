/*
 * Carries arguments through QString and back without losing bytes, each direction walking its
 * input one character or stray byte at a time.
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
            // A stray byte is 0x80 or above, so 0xFF becomes U+DCFF; advancing by one byte lets
            // decoding resume at the next.
            out += QChar(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        out += QString::fromUtf8(bytes.data() + at, static_cast<qsizetype>(n));
        at += n;
    }
    return out;
}

std::string EncodeArgument(const QString& text)
{
    std::string out;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u >= 0xDC80 && u <= 0xDCFF) {  // a pair is taken whole at its first half below: this one is lone
            out += static_cast<char>(u - 0xDC00);
            continue;
        }
        // Both halves are converted and skipped together: U+10080 is D800 DC80, and its second
        // half alone would be written as byte 0x80.
        if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            out += QString(text.constData() + i, 2).toStdString();
            ++i;
            continue;
        }
        out += QString(text[i]).toStdString();
    }
    return out;
}

}  // namespace car
