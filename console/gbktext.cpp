#include "gbktext.h"

#include <QList>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

// Code page 936 as glibc knows it (GBK with the euro sign at 0x80).
constexpr char kCodePage[] = "CP936";

class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (Ok())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much as it can; on return `in` points at the byte that stopped it.
    // Returns errno of the stop, or 0 when all input was converted.
    int Convert(const char*& in, std::size_t& inLeft, std::string& out)
    {
        char buffer[256];
        while (inLeft > 0) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            char* src = const_cast<char*>(in);
            const std::size_t r = iconv(m_cd, &src, &inLeft, &dst, &dstLeft);
            const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
            in = src;
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (err != 0 && err != E2BIG)
                return err;
        }
        return 0;
    }

private:
    iconv_t m_cd;
};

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

bool Representable(char32_t c)
{
    const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
    Converter conv(kCodePage, "UTF-8");
    const char* in = utf8.constData();
    std::size_t left = static_cast<std::size_t>(utf8.size());
    std::string out;
    return conv.Ok() && conv.Convert(in, left, out) == 0;
}

}  // namespace

QString FromGbk(std::string_view bytes)
{
    Converter conv("UTF-8", kCodePage);
    if (!conv.Ok())
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    std::string utf8;
    const char* in = bytes.data();
    std::size_t left = bytes.size();
    while (conv.Convert(in, left, utf8) != 0) {
        utf8 += "\xEF\xBF\xBD";  // U+FFFD for the byte that could not start a character
        ++in;
        --left;
    }
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

GbkString ToGbk(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    Converter conv(kCodePage, "UTF-8");
    GbkString out;
    if (!conv.Ok())
        return out;
    const char* in = utf8.constData();
    std::size_t left = static_cast<std::size_t>(utf8.size());
    while (conv.Convert(in, left, out) != 0) {
        out += '?';
        const std::size_t skip = std::min(left, Utf8Length(static_cast<unsigned char>(*in)));
        in += skip;
        left -= skip;
    }
    return out;
}

QString UnstorableInGbk(const QString& text)
{
    QString found;
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (!found.contains(one) && !Representable(c))
            found += one;
    }
    return found;
}
