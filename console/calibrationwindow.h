// The 标定 window: measures one car with a tape measure and makes its car profile. It walks
// the operator through the runs (前 and 后 for two durations three times each, 左 and 右 turns
// in place likewise, three arcs for each diagonal), each a 测试 of one command that goes out
// only on the operator's go; the operator types what the tape measure says, the window fits
// speed and lag per direction and shows each fit with its spread and the runs that stand out.
// Any run can be repeated or left out. A closing square, clockwise and counter-clockwise,
// corrects the 左 and 右 turn rates. 保存车型… writes the profile's text form (and says so, for
// the console to make it the car of the port measured); nothing is written otherwise, and
// closing the window stops the car. It starts from the car the port drives as: the directions
// not measured keep that car's figures. Not modal; placed beside the console.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "link/drivecontroller.h"
#include "profile/carprofile.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

class CCalibrationWindow : public QWidget {
    Q_OBJECT
public:
    // Sends one command as a 测试 through the drive controller: whether it went out (a refusal
    // is said by whoever refused).
    using TestStep = std::function<bool(std::uint16_t code, std::uint16_t ms)>;
    // Stops the car (中止).
    using StopCar = std::function<void()>;

    enum class Kind {
        Straight,  // the distance driven, in centimetres
        Turn,      // a turn in place, in degrees
        Arc,       // a diagonal: the heading's turn in degrees and the chord in centimetres
    };
    struct CalibrationRun {
        std::uint16_t code = 0;
        std::uint16_t ms = 0;
        Kind kind = Kind::Straight;
        std::optional<double> measured;  // cm or degrees; an arc's turn
        std::optional<double> chordCm;   // an arc's chord
        bool used = true;
    };
    // The runs of a calibration, in the order walked.
    static std::vector<CalibrationRun> Plan();

    // `start`: the profile the figures not measured keep (and the square's first guess).
    CCalibrationWindow(const profile::CarProfile& start, TestStep test, StopCar stop, QWidget* parent);
    ~CCalibrationWindow() override;
    // The port's car changed: until a run is measured the calibration starts from that one; a
    // calibration under way keeps the car it started from.
    void SetStart(const profile::CarProfile& start);
    const profile::CarProfile& Start() const { return m_start; }

    void PlaceBeside(const QWidget& console, const QRect& keep);
    // What the drive controller reports: a run of this window ends when its test does.
    void OnSnapshot(const DriveSnapshot& run);

    // The operator's actions, as the buttons and keys call them.
    void Go();  // 开始 (Space): the current run, or the square's next way
    void Enter(const QString& first, const QString& second = {});  // the measurement typed
    void Repeat(int index);                                        // measure run `index` again
    void LeaveOut(int index, bool out);  // leave run `index` out of the fits, or take it back
    void Stop();                         // 中止
    // The car was stopped (中止 or the stop key from any window): a run cut short is driven
    // again, the square's way given up.
    void CarStopped();
    // Whether Return records what was typed (else it is the go).
    bool ExpectsMeasurement() const;
    bool Save();  // 保存车型…: asks for the file
    bool SaveTo(const QString& path);
    // The square check: side in cm; each way's end offsets (forward, left) in cm.
    void SetSquareSide(int cm);
    bool EnterSquareEnd(bool clockwise, double forwardCm, double leftCm);

    // What the window shows.
    const std::vector<CalibrationRun>& Runs() const { return m_runs; }
    int Current() const { return m_current; }  // the run the walk is at; -1: all measured
    bool Moving() const { return m_moving; }
    QString Instruction() const;
    QString FitText() const;
    QString SquareText() const;
    // Which car the directions not measured yet keep their figures from, and those figures.
    QString StartText() const;
    // The profile as the runs measured so far make it.
    profile::CarProfile Profile() const;
    QTableWidget* Table() const { return m_table; }

Q_SIGNALS:
    // 保存车型… wrote the profile to `path` (absolute).
    void Saved(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Space in the measurement fields is the go too: the window opens with the keyboard there,
    // and what the tape measure says has no spaces.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Advance();
    void Show();
    void StartSquareLeg();
    // The profile as the runs measured so far make it, and the codes of the directions whose
    // figures came from those runs.
    profile::CarProfile Measured(std::vector<std::uint16_t>* codes) const;
    // The legs of the square one way, on the profile measured so far.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> SquareLegs(bool clockwise) const;

    profile::CarProfile m_start;
    TestStep m_test;
    StopCar m_stop;
    std::vector<CalibrationRun> m_runs;
    int m_current = 0;
    bool m_moving = false;    // a test of this window is on the car
    bool m_awaiting = false;  // the run went out and the measurement is awaited
    bool m_expected = false;  // a measurement was awaited when the window was last shown
    // The square check.
    int m_sideCm = 100;
    std::optional<bool> m_squareWay;  // the way being driven (true: clockwise)
    std::vector<std::pair<std::uint16_t, std::uint16_t>> m_legs;
    std::size_t m_leg = 0;
    std::optional<profile::SquareEnd> m_clockwiseEnd, m_counterEnd;
    std::optional<profile::TurnCorrection> m_correction;

    QLabel* m_instruction;
    QTableWidget* m_table;
    QLineEdit* m_first;
    QLineEdit* m_second;
    QLabel* m_fits;
    QLabel* m_startFigures;
    QLineEdit* m_name;
    QSpinBox* m_side;
    QLabel* m_square;
};
