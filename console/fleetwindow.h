// The 车队 window: the cars of a class, a row each (colour, name, port, car profile, the link's
// state, the last link check's delay, the run's place and how it ended), the roster they come
// from and go to as a file, and the actions on every car at once: 全部执行 and 全部中止, and
// 识别 and 继续 on one car. It shows what the fleet publishes (CarChanged and the others,
// handed in by the console) and sends the fleet requests; what a start does, and when a car
// stops, the fleet and each car's drive controller decide. Not modal; placed beside the
// console. Below the rows, each car's route and error band on one floor, in its colour, by
// its own car profile.
#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "fleet/fleet.h"
#include "profile/carprofile.h"
#include "roster/roster.h"

class CDriveClock;
class QCheckBox;
class QLabel;
class QTableWidget;

class CFleetWindow : public QWidget {
    Q_OBJECT
public:
    // What the window asks of the fleet: the console hands in the fleet's own calls.
    struct Requests {
        std::function<fleet::CarId(const fleet::CarEntry&)> addCar;
        std::function<void(fleet::CarId)> removeCar;
        std::function<void(fleet::CarId, const QString&)> rename;
        std::function<void(fleet::CarId, const QString&)> setPort;
        std::function<void(bool)> stopAllOnLoss;
        std::function<void(fleet::CarId)> identify;
        std::function<void(const std::vector<fleet::CarStart>&)> prepareStart;
        std::function<void()> go;
        std::function<void()> cancelStart;
        std::function<void()> stopAll;
        std::function<void()> checkAll;
    };
    // The program a car is started with, for its profile: the console's program as it is now.
    using ProgramFor = std::function<std::shared_ptr<const ProgramRecord>(const profile::CarProfile&)>;

    // `clock` times a row's flash (识别): the steady clock in the console, a fake in tests.
    CFleetWindow(Requests requests, ProgramFor program, std::unique_ptr<CDriveClock> clock, QWidget* parent);
    ~CFleetWindow() override;

    void PlaceBeside(const QWidget& console, const QRect& keep);
    // The console's program changed: each car's route is drawn again.
    void RefreshRoutes();

    // What the fleet publishes, handed on by the console.
    void OnCarChanged(fleet::CarId car, const fleet::CarState& state);
    void OnStartPrepared(const std::vector<fleet::CarRefusal>& refused);
    void OnIdentified(fleet::CarId car);
    void OnActionRefused(fleet::CarId car, const QString& message);

    // The roster: its cars replace the window's (and the fleet's) own; profiles are read
    // beside it. False, with the reason shown (line and column), when it cannot be read; the
    // cars before stay.
    bool OpenRoster(const QString& path);
    bool SaveRoster(const QString& path);
    roster::Roster Roster() const;  // as the rows stand

    // The operator's actions, as the buttons call them.
    fleet::CarId AddCar();  // a car named and ported by its place, at the end
    void RemoveCar(int row);
    void RenameCar(int row, const QString& name);  // refused (and said) when empty or taken
    void SetPort(int row, const QString& port);
    void MoveCar(int row, int by);  // up (-1) or down (+1)
    void Choose(int row, bool chosen);
    void Identify(int row);
    void StartAll();                 // 全部执行: the chosen cars from their first group
    void Resume(int row);            // 继续: that car from its first unacknowledged group
    void StopAll();                  // 全部中止
    void CheckAll();                 // 全部检查: every car's link check, the leads of the next start
    void SetStopAllOnLoss(bool on);  // 同停

    // What the window shows.
    int Rows() const { return static_cast<int>(m_rows.size()); }
    fleet::CarId CarAt(int row) const { return m_rows[row].id; }
    QString Cell(int row, int column) const;
    bool Flashing(int row) const;
    QColor ColourAt(int row) const;
    QString StatusText() const;
    QTableWidget* Table() const
    {
        ShowChangedRows();
        return m_table;
    }
    // The columns of a row, left to right.
    enum Column {
        ColChosen,
        ColColour,
        ColName,
        ColPort,
        ColProfile,
        ColLink,
        ColDelay,
        ColPlace,
        ColEnd,
        ColumnCount
    };

private:
    class Floor;
    struct Row {
        fleet::CarId id = -1;
        roster::RosterCar car;
        QString profileFile;  // the file system path of its profile; empty: the built-in car
        profile::CarProfile profile = profile::BuiltIn();
        bool chosen = true;
        fleet::CarState state;
        std::optional<qint64> flashUntil;
    };

    void Start(const std::vector<fleet::CarStart>& cars);
    void Show();
    // Shows row `row` as the window holds it (const: showing changes nothing it holds).
    void ShowRow(int row) const;
    void ScheduleFlash();
    int RowOf(fleet::CarId car) const;
    QColor Colour(const Row& row, int index) const;
    void Say(const QString& text);

    Requests m_requests;
    ProgramFor m_program;
    std::unique_ptr<CDriveClock> m_clock;
    std::size_t m_starting = 0;  // the cars of the start being prepared
    std::vector<Row> m_rows;
    QString m_rosterName;
    QString m_rosterPath;
    bool m_stopAllOnLoss = false;
    mutable bool m_showing = false;  // the table is being filled: its edits are not the operator's
    // Rows whose car's state came and is not shown yet: shown together a moment later, so that
    // cars changing many times a second cost one showing each per moment, and nothing (a stop
    // key among it) waits behind them.
    mutable std::vector<int> m_unshown;
    QTimer* m_showSoon;
    // At most this often: faster than an eye reads a row, slow enough to leave the console's
    // thread to its keys and windows with thirty cars answering within milliseconds.
    static constexpr int kShowEveryMs = 50;
    void ShowChangedRows() const;
    QString m_status;

    QLabel* m_title;
    QTableWidget* m_table;
    QCheckBox* m_sameStop;
    QLabel* m_statusLine;
    Floor* m_floor;
};
