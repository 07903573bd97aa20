// The gamepad, through SDL2's game-controller API: the D-pad and the left stick (with a dead
// zone) give the eight directions, the south button stops. Pads plugged in or out while it
// lives are picked up; the first one drives. Polled from the Qt event loop.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>

// The direction a pad's D-pad and left stick give (0: none). The D-pad wins over the stick;
// the stick counts only beyond the dead zone, in eight sectors of 45°. Axes are SDL's,
// -32768..32767, y growing downwards.
std::uint16_t PadDirection(bool up, bool down, bool left, bool right, int stickX, int stickY);

class CGamepad : public QObject {
    Q_OBJECT
public:
    // How far the stick must leave the middle before it drives, of 32767.
    static constexpr int kDeadZone = 8000;

    explicit CGamepad(QObject* parent = nullptr);
    ~CGamepad() override;

    // Whether SDL's game-controller subsystem came up; without it no pad is ever seen.
    bool Available() const { return m_available; }
    // The name of the pad that drives, empty when none is plugged in.
    QString Name() const { return m_name; }
    std::uint16_t Direction() const { return m_direction; }

    // Takes what SDL has seen since the last call (the timer calls it every few milliseconds).
    void Poll();
    // Polls while active (from construction). Set inactive, what was held is let go and nothing
    // drives; set active again, pads plugged in or out meanwhile are taken, and a direction
    // already held drives only once it changes, as a key held down before a window had the
    // keyboard does.
    void SetActive(bool active);

Q_SIGNALS:
    // The pad that drives changed: `name` plugged in, or the empty string when none is left.
    void PadChanged(const QString& name);
    void DirectionChanged(std::uint16_t code);
    void StopPressed();

private:
    void OpenFirst();
    void Close();
    void Update();

    bool m_available = false;
    void* m_controller = nullptr;  // SDL_GameController
    qint32 m_instance = -1;        // its joystick instance id
    QString m_name;
    std::uint16_t m_direction = 0;
    bool m_quiet = false;  // taking what happened while inactive: nothing of it drives
    QTimer m_poll;
};
