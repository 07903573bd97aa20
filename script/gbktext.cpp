#include "script/gbktext.h"

#include <QList>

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
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (found.contains(one))
            continue;
        const QByteArray utf8 = one.toUtf8();
        bool exact = false;
        Utf8ToGbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), &exact);
        if (!exact)
            found += one;
    }
    return found;
}
