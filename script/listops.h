// Insert/browse/delete rules shared by the group (12 commands) and the program (100 groups).
// The cursor is -1 exactly while the list is empty and otherwise names an entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store.h"

namespace listops {

// What a status line shows of an entry: a command's text, a group's name.
inline GbkString CommandText(const CommandRecord& c)
{
    return FieldText(c.text);
}
inline GbkString GroupName(const GroupRecord& g)
{
    return FieldText(g.header.name);
}

// Inserts `item` after the selected entry and selects it. The caller has checked count < N.
template <class Slot, std::size_t N, class TextOf>
GbkString InsertAfterCursor(Slot (&slots)[N], std::uint32_t& count, std::int32_t& cursor, const Slot& item,
                            TextOf textOf)
{
    ++cursor;
    for (std::int64_t i = static_cast<std::int64_t>(count) - 1; i >= cursor; --i)
        slots[i + 1] = slots[i];  // highest first, so that none is lost
    slots[cursor] = item;
    ++count;
    return ListStatus(count, cursor, textOf(slots[cursor]));
}

template <class Slot, std::size_t N, class TextOf>
GbkString Selected(Slot (&slots)[N], std::uint32_t count, std::int32_t cursor, TextOf textOf)
{
    if (cursor < 0 || static_cast<std::size_t>(cursor) >= N)
        return {};
    return ListStatus(count, cursor, textOf(slots[cursor]));
}

template <class Slot, std::size_t N, class TextOf>
GbkString Previous(Slot (&slots)[N], std::uint32_t count, std::int32_t& cursor, TextOf textOf)
{
    if (cursor >= 1)
        --cursor;
    return Selected(slots, count, cursor, textOf);
}

template <class Slot, std::size_t N, class TextOf>
GbkString Next(Slot (&slots)[N], std::uint32_t count, std::int32_t& cursor, TextOf textOf)
{
    if (cursor >= 0 && cursor < static_cast<std::int64_t>(count) - 1)
        ++cursor;
    return Selected(slots, count, cursor, textOf);
}

// Selects entry `index` when the list has it.
template <class Slot, std::size_t N, class TextOf>
GbkString Select(Slot (&slots)[N], std::uint32_t count, std::int32_t& cursor, std::int32_t index,
                 TextOf textOf)
{
    if (index < 0 || index >= static_cast<std::int64_t>(count) || static_cast<std::size_t>(index) >= N)
        return {};
    cursor = index;
    return Selected(slots, count, cursor, textOf);
}

// A cursor that keeps the list's rule: -1 exactly while empty, else on an entry.
inline std::int32_t CursorWithin(std::int32_t cursor, std::uint32_t count)
{
    if (count == 0)
        return -1;
    if (cursor < 0)
        return 0;
    return cursor >= static_cast<std::int64_t>(count) ? static_cast<std::int32_t>(count) - 1 : cursor;
}

enum class Deleted { Nothing, Only, OneOfSeveral };

// Removes the selected entry. Deleting the only entry empties the list and reports nothing.
template <class Slot, std::size_t N, class TextOf>
GbkString Delete(Slot (&slots)[N], std::uint32_t& count, std::int32_t& cursor, TextOf textOf, Deleted& what)
{
    what = Deleted::Nothing;
    if (count == 0 || cursor < 0 || cursor >= static_cast<std::int64_t>(count))
        return {};
    if (count == 1) {
        count = 0;
        cursor = -1;
        what = Deleted::Only;
        return {};
    }
    if (cursor == static_cast<std::int64_t>(count) - 1) {
        --cursor;
    } else {
        for (std::uint32_t i = static_cast<std::uint32_t>(cursor) + 1; i < count; ++i)
            slots[i - 1] = slots[i];  // lowest first
    }
    --count;
    what = Deleted::OneOfSeveral;
    return ListStatus(count, cursor, textOf(slots[cursor]));
}

}  // namespace listops
