/*
 * Works out one driving direction from the keys held and the pad, the newest press winning. Keys
 * and pad take their order from the same counter, m_presses, so Direction can compare them. A stop
 * marks what is held as spent, and it no longer drives until pressed anew.
 */
#include "driveinput.h"

#include <algorithm>

CDriveInput::Effect CDriveInput::Press(DriveKeyId id, DriveKey key)
{
    // A key already held is ignored, so a repeated press neither renews its order nor revives it
    // after a stop.
    if (key.kind == DriveKeyKind::None || Holds(id))
        return Effect::None;
    if (key.kind == DriveKeyKind::Stop) {
        SpendAll();
        return Effect::Stop;
    }
    m_keys.push_back({id, key, ++m_presses, false});
    return Effect::Changed;
}

CDriveInput::Effect CDriveInput::Release(DriveKeyId id)
{
    const auto it = std::find_if(m_keys.begin(), m_keys.end(), [id](const Held& h) { return h.id == id; });
    if (it == m_keys.end())
        return Effect::None;
    m_keys.erase(it);
    return Effect::Changed;
}

CDriveInput::Effect CDriveInput::Pad(std::uint16_t code)
{
    if (code == m_pad)
        return Effect::None;
    // A pad moved to another direction is a new press, as another key would be.
    m_pad = code;
    m_padSpent = false;
    // A centred pad takes no order number, since Direction passes over code 0.
    if (code != 0)
        m_padOrder = ++m_presses;
    return Effect::Changed;
}

void CDriveInput::SpendAll()
{
    for (Held& h : m_keys)
        h.spent = true;
    if (m_pad != 0)
        m_padSpent = true;
}

void CDriveInput::Clear()
{
    m_keys.clear();
    m_pad = 0;
    m_padSpent = false;
}

// Arrows held together are combined while the newest unspent key is an arrow. Another key pressed
// later drives alone; once it is released, the arrows still held count again.
std::uint16_t CDriveInput::Direction() const
{
    const Held* newest = nullptr;
    std::uint16_t arrows = 0;
    for (const Held& h : m_keys) {
        if (h.spent)
            continue;
        if (h.key.kind == DriveKeyKind::Arrow)
            arrows |= h.key.code;
        if (!newest || h.order > newest->order)
            newest = &h;
    }
    const bool padDrives = m_pad != 0 && !m_padSpent;
    if (padDrives && (!newest || m_padOrder > newest->order))
        return m_pad;
    if (!newest)
        return 0;
    return newest->key.kind == DriveKeyKind::Arrow ? ArrowDirection(arrows) : newest->key.code;
}

bool CDriveInput::Holds(DriveKeyId id) const
{
    return std::any_of(m_keys.begin(), m_keys.end(), [id](const Held& h) { return h.id == id; });
}
