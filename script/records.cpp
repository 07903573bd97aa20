#include "records.h"

#include <cstring>

GbkString FieldText(const char (&field)[kTextField])
{
    // A field from a file may hold no NUL: show its 31 bytes and stop there.
    const void* nul = std::memchr(field, '\0', kTextField);
    const std::size_t len = nul ? static_cast<const char*>(nul) - field : kTextField;
    return GbkString(field, len);
}

void SetFieldText(char (&field)[kTextField], const GbkString& text)
{
    const std::size_t len = text.size() < kTextField ? text.size() : kTextField - 1;
    std::memcpy(field, text.data(), len);
    field[len] = '\0';
}

std::uint64_t GroupDurationMs(const GroupRecord& group)
{
    std::uint64_t ms = 0;
    for (std::uint32_t i = 0; i < UsedSlots(group); ++i)
        ms += group.slots[i].durationMs;
    return ms;
}
