/*
 * Converts between GBK bytes and QString by way of UTF-8, leaving the code page work to gbk.h.
 */
#include "script/gbktext.h"

#include "script/gbk.h"

QString FromGbk(std::string_view bytes)
{
    const std::string utf8 = GbkToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

GbkString ToGbk(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToGbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString UnstorableInGbk(const QString& text)
{
    QString found;
    // The std::string argument selects the overload in gbk.h, so this does not recurse.
    for (const std::string& one : UnstorableInGbk(text.toStdString()))
        found += QString::fromStdString(one);
    return found;
}
