// korvala-send --roster: one program to every car of a roster, through the fleet (each car's
// controller in a thread of its own), with one progress line per car.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "fleet/fleet.h"
#include "roster/roster.h"
#include "sender.h"

class CClassSender : public QObject {
    Q_OBJECT
public:
    // `firstGroups`: each car's --from, 1 for the first group, by its place in the roster.
    CClassSender(const CSendProgram& program, const roster::Roster& cars, std::vector<int> firstGroups,
                 const SendOptions& options, std::FILE* out, std::FILE* err);
    ~CClassSender() override;

    // Opens every car's link and times it, then starts the cars together (or says which cars
    // cannot be opened and starts none, or the others with --start-others); the event loop
    // then runs until Finished.
    void Start();
    // SIGINT, SIGTERM, SIGHUP or SIGQUIT: every car's abort frame at once, then Finished
    // with kSignalled + `signal` once every car's is on its line (or the exit's bound passed).
    void Interrupt(int signal);

Q_SIGNALS:
    // The worst car's status: the highest of the cars' own (see --help).
    void Finished(int status);

private:
    struct Car {
        QString name;
        fleet::CarId id = -1;
        int firstGroup = 0;  // 0-based
        int current = -1;    // the group on its way
        int sent = 0;        // groups sent by this run
        int status = -1;     // its own exit status once it is over; -1 while it runs
        bool allAcknowledged = false;
        QString line;  // its progress line as last drawn
    };

    void OnPrepared(const std::vector<fleet::CarRefusal>& refused);
    void OnGroupSent(fleet::CarId id, int index, qint64 ms);
    void OnRunEnded(fleet::CarId id, RunEnd why);
    void OnFailure(fleet::CarId id, const QString& message);
    void CarDone(Car& car, int status);
    void FinishIfAllDone();
    void Finish(int status);
    Car* CarOf(fleet::CarId id);
    // The car's line: its name, then where its run stands or how it ended.
    QString LineOf(const Car& car) const;
    // One line per car: redrawn in place on a terminal, else printed as each car moves on.
    void Tell(Car& car);
    void Redraw();
    void Error(const QString& message);

    std::shared_ptr<const ProgramRecord> m_program;
    SendOptions m_options;
    std::FILE* m_out;
    std::FILE* m_err;
    fleet::CFleet m_fleet;
    std::vector<Car> m_cars;
    int m_groups = 0;
    bool m_drawn = false;  // the terminal's block of car lines is on the screen
    bool m_finished = false;
    bool m_started = false;
};
