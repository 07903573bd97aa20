/*
 * Turns groups and commands into clipboard data and back. Going out, the records' raw bytes are
 * set under a private MIME type, with their names or texts decoded from GBK as plain-text lines
 * beside them. Coming back, only the raw bytes are read, and a failed size or count check yields
 * nullopt.
 */
#include "scriptmime.h"

#include <QMimeData>
#include <QStringList>

#include <cstring>

#include "script/commandlist.h"
#include "script/gbktext.h"

namespace {

QString Shown(const char (&field)[kTextField])
{
    return FromGbk(FieldText(field));
}

template <class Record>
QByteArray Bytes(const std::vector<Record>& records)
{
    QByteArray bytes(static_cast<qsizetype>(records.size() * sizeof(Record)), '\0');
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!records.empty())
        std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

template <class Record>
std::optional<std::vector<Record>> Records(const QMimeData* mime, const char* type, std::size_t most)
{
    if (!mime || !mime->hasFormat(QLatin1String(type)))
        return std::nullopt;
    const QByteArray bytes = mime->data(QLatin1String(type));
    const auto size = static_cast<std::size_t>(bytes.size());
    // With 36-byte commands, 72 bytes make two records, while 100 leave a remainder of 28 and are
    // refused.
    if (size == 0 || size % sizeof(Record) != 0 || size / sizeof(Record) > most)
        return std::nullopt;
    std::vector<Record> records(size / sizeof(Record));
    std::memcpy(records.data(), bytes.constData(), size);
    return records;
}

}  // namespace

QMimeData* MimeFromGroups(const std::vector<GroupRecord>& groups)
{
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kGroupsMimeType), Bytes(groups));
    QStringList lines;
    for (const GroupRecord& g : groups)
        lines << Shown(g.header.name);
    mime->setText(lines.join(QLatin1Char('\n')));
    return mime;
}

QMimeData* MimeFromCommands(const std::vector<CommandRecord>& commands)
{
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kCommandsMimeType), Bytes(commands));
    QStringList lines;
    for (const CommandRecord& c : commands)
        lines << Shown(c.text);
    mime->setText(lines.join(QLatin1Char('\n')));
    return mime;
}

std::optional<std::vector<GroupRecord>> GroupsFromMime(const QMimeData* mime)
{
    auto groups = Records<GroupRecord>(mime, kGroupsMimeType, kProgramSlots);
    if (groups) {
        for (const GroupRecord& g : *groups) {
            // The count comes from the pasted bytes, so whole records alone do not bound it; one
            // group over the limit rejects the entire list.
            if (g.header.count > kGroupSlots)
                return std::nullopt;
        }
    }
    return groups;
}

std::optional<std::vector<CommandRecord>> CommandsFromMime(const QMimeData* mime)
{
    return Records<CommandRecord>(mime, kCommandsMimeType, kGroupSlots);
}
