// What the held keys and the gamepad ask for: one direction, or none. Pure bookkeeping;
// the live drive (livedrive.h) turns its answers into frames.
#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

#include "keymap.h"

// Identifies a physical key from its press to its release (a scan code where the platform
// gives one), so that a release after a change of Shift still finds its press.
using DriveKeyId = quint64;

class CDriveInput {
public:
    enum class Effect {
        None,     // nothing the drive must act on
        Changed,  // the wanted direction may have changed
        Stop,     // stop at once
    };

    // A key pressed. A key already held (auto-repeat) is no new press.
    Effect Press(DriveKeyId id, DriveKey key);
    Effect Release(DriveKeyId id);
    // The gamepad's direction now (0: neutral). A stop holds until the pad moves.
    Effect Pad(std::uint16_t code);
    // Everything held now drives nothing until it is released and pressed again.
    void SpendAll();
    // Forgets every key and the pad (the keyboard went elsewhere, the window closed).
    void Clear();

    // The newest held key or pad direction wins; held arrows add up, opposite ones cancel.
    std::uint16_t Direction() const;
    bool Holds(DriveKeyId id) const;

private:
    struct Held {
        DriveKeyId id;
        DriveKey key;
        quint64 order;  // when it was pressed, in presses
        bool spent;     // pressed before a stop: drives nothing
    };

    std::vector<Held> m_keys;
    std::uint16_t m_pad = 0;
    quint64 m_padOrder = 0;
    bool m_padSpent = false;
    quint64 m_presses = 0;
};
