// The 驾驶 window: drives the car live from the keyboard or a gamepad while it has the
// keyboard (it is the active window), shows the eight directions as a keypad with the keys
// that drive them, the step length, a 录制 toggle (F9) and what is going out now. Not modal;
// placed beside the console.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include "drive/gamepad.h"
#include "drive/livedrive.h"
#include "script/commandlist.h"

class QLabel;
class QPushButton;
class QSpinBox;

class CDriveWindow : public QWidget {
    Q_OBJECT
public:
    // Inserts recorded groups after the program's position in one step; the program's new
    // status line, or the empty string when refused.
    using InsertGroups = std::function<GbkString(const std::vector<GroupRecord>&)>;

    // `line`, `clock` and `program` must outlive the window.
    CDriveWindow(CDriveLine& line, const CDriveClock& clock, const CProgramList& program, InsertGroups insert,
                 QWidget* parent);
    ~CDriveWindow() override;

    CLiveDrive& Drive() { return m_drive; }
    CGamepad& Gamepad() { return m_gamepad; }
    // Stops the car as the window losing the keyboard does: everything held is let go, and
    // the gamepad drives nothing until the window has the keyboard again (another window in
    // front, a question about to be asked).
    void LetGo();
    // Whether the X server sends a held key's repeats as presses alone (see keyrepeat.h).
    bool RepeatsDetectable() const { return m_detectable; }
    // Puts the window beside `console` by the console's placement rule (console/placement.h):
    // where the screen has room, covering neither the car's window nor `keep` (the console's
    // part that must stay in view, on the screen) nor the console's other windows.
    void PlaceBeside(const QWidget& console, const QRect& keep);

    // What the window shows.
    QString GoingOut() const;
    QString PadText() const;
    QString RecordText() const;
    bool Recording() const;
    int StepMs() const;
    void SetStepMs(int ms);
    QPushButton* RecordButton() const { return m_record; }
    QSpinBox* StepBox() const { return m_step; }
    // The keypad cell of `code` (0: the middle one).
    QLabel* Cell(std::uint16_t code) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnRecordToggled();
    void StartRecording();
    void StopRecording();
    // Escape while recording: asks whether to drop what was recorded.
    void AskDiscard();
    void ShowDriving(std::uint16_t code);
    void ShowRecordButton();
    void ShowRecording();
    void ShowPad();
    // Whether key events reach the drive: the window itself has the keyboard.
    bool HasKeyboard() const;
    // A release that is only one half of an auto-repeat, where the server sends repeats as
    // a release and a press.
    bool IsRepeatsRelease(const QKeyEvent* event) const;

    CLiveDrive m_drive;
    CGamepad m_gamepad;
    const CProgramList& m_program;
    InsertGroups m_insert;
    std::array<QLabel*, 11> m_cells{};
    QSpinBox* m_step;
    QPushButton* m_record;
    QLabel* m_goingOut;
    QLabel* m_recordText;
    QLabel* m_padText;
    bool m_detectable = false;
    bool m_recordKeyDown = false;  // F9 held: its repeats toggle nothing
    bool m_escapeDown = false;     // Escape pressed here and not yet let go
};
