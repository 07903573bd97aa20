/*
 * Turns SDL game-controller events into one direction code and reports it through Qt signals. The
 * timer calls Poll, which drains SDL's event queue and only notes that something moved; Update
 * then reads the pad's whole state once and signals if the code differs from m_direction.
 * OpenFirst and Close own the one open handle, and m_instance ties incoming events to it. While
 * m_quiet is set, direction and stop signals are held back, but PadChanged still goes out.
 */
#include "gamepad.h"

#include <QLoggingCategory>

#include <SDL.h>

#include <cmath>
#include <numbers>

Q_LOGGING_CATEGORY(lcGamepad, "korvala.drive.gamepad")

namespace {

constexpr int kPollMs = 8;

SDL_GameController* Pad(void* p)
{
    return static_cast<SDL_GameController*>(p);
}

}  // namespace

std::uint16_t PadDirection(bool up, bool down, bool left, bool right, int stickX, int stickY)
{
    std::uint16_t bits = (up ? 1 : 0) | (down ? 2 : 0) | (left ? 4 : 0) | (right ? 8 : 0);
    // Opposite D-pad bits cancel in pairs: up, down and left together are 7, which leaves 4, plain
    // left.
    if ((bits & 3) == 3)
        bits &= ~3;
    if ((bits & 12) == 12)
        bits &= ~12;
    if (bits != 0)
        return bits;
    const double x = stickX;
    // Flipped so that up is positive and atan2 counts anticlockwise, as the sector table expects.
    const double y = -static_cast<double>(stickY);
    // The dead zone is a circle: a stick at (6000, 6000) is about 8485 from the middle and drives,
    // though neither axis reaches 8000.
    if (std::hypot(x, y) < CGamepad::kDeadZone)
        return 0;
    // Sectors from the right, anticlockwise: 右, 右前, 前, 左前, 左, 左后, 后, 右后.
    constexpr std::uint16_t kSectors[8] = {8, 9, 1, 5, 4, 6, 2, 10};
    const double turns = std::atan2(y, x) / (2 * std::numbers::pi);
    // Rounding centres each sector on its direction. Straight down is -0.25 turns, so -2, and & 7
    // wraps that to 6, which holds code 2; -4 and 4 both land on 4, left.
    const int sector = static_cast<int>(std::lround(turns * 8)) & 7;
    return kSectors[sector];
}

CGamepad::CGamepad(QObject* parent) : QObject(parent)
{
    // The console has no SDL window: the pad must report while a Qt window has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    m_available = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!m_available) {
        qCWarning(lcGamepad) << "no gamepad support:" << SDL_GetError();
        return;
    }
    connect(&m_poll, &QTimer::timeout, this, &CGamepad::Poll);
    m_poll.start(kPollMs);
    // No listener can be connected to this object yet, so a pad found here has to be read through
    // Name() and Direction().
    OpenFirst();
}

CGamepad::~CGamepad()
{
    if (!m_available)
        return;
    // The handle has to be closed while the subsystem is still up.
    Close();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void CGamepad::OpenFirst()
{
    for (int i = 0; i < SDL_NumJoysticks() && !m_controller; ++i) {
        if (!SDL_IsGameController(i))
            continue;
        m_controller = SDL_GameControllerOpen(i);
        if (!m_controller)
            continue;
        m_instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(Pad(m_controller)));
        const char* name = SDL_GameControllerName(Pad(m_controller));
        m_name = name && *name ? QString::fromUtf8(name) : QStringLiteral("手柄");
        Q_EMIT PadChanged(m_name);
        // A direction already held on the new pad counts at once, without waiting for an event.
        Update();
    }
}

void CGamepad::Close()
{
    if (!m_controller)
        return;
    SDL_GameControllerClose(Pad(m_controller));
    m_controller = nullptr;
    m_instance = -1;
    m_name.clear();
    // A pad that goes away while held must report neutral, or listeners would keep the old
    // direction.
    if (m_direction != 0) {
        m_direction = 0;
        if (!m_quiet)
            Q_EMIT DirectionChanged(0);
    }
}

void CGamepad::Poll()
{
    if (!m_available)
        return;
    SDL_Event e;
    bool changed = false;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            if (!m_controller)
                OpenFirst();
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            // For a removal `which` is the instance id; for an addition it is a device index, so
            // that case cannot compare it with m_instance.
            if (e.cdevice.which == m_instance) {
                Close();
                Q_EMIT PadChanged(QString());
                OpenFirst();
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            if (e.cbutton.which != m_instance)
                break;
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_A) {
                if (!m_quiet)
                    Q_EMIT StopPressed();
            } else
                changed = true;
            break;
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
            // Button and axis events start with the same fields, so cbutton.which reads the id of
            // either.
            if (e.cbutton.which == m_instance)
                changed = true;
            break;
        default:
            break;
        }
    }
    // One read after the queue is empty: a burst of axis events gives at most one signal.
    if (changed)
        Update();
}

void CGamepad::Update()
{
    if (!m_controller)
        return;
    SDL_GameController* pad = Pad(m_controller);
    const auto held = [pad](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(pad, b) != 0; };
    const std::uint16_t code =
        PadDirection(held(SDL_CONTROLLER_BUTTON_DPAD_UP), held(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                     held(SDL_CONTROLLER_BUTTON_DPAD_LEFT), held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                     SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX),
                     SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
    if (code == m_direction)
        return;
    m_direction = code;
    if (!m_quiet)
        Q_EMIT DirectionChanged(code);
}

void CGamepad::SetActive(bool active)
{
    if (!m_available || active == m_poll.isActive())
        return;
    if (!active) {
        m_poll.stop();
        // Let go without a word: whoever made it inactive has stopped the drive already.
        m_direction = 0;
        return;
    }
    // Stop presses queued while inactive are swallowed here, and m_direction takes the held state
    // silently, so the next signal needs a real change.
    m_quiet = true;
    Poll();
    // Poll updates only when the open pad sent an event, so the held state is read here in any
    // case.
    Update();
    m_quiet = false;
    m_poll.start(kPollMs);
}
