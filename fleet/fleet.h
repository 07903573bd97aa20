// A class of cars driven together (车队): one drive controller per car, each with its own
// device, clock, wire log and copy of the program, and the calls that act on every car at
// once: one start (全部执行), one stop (全部中止), identify (识别), the link check, and the
// exit that stops every car. Qt Core only, over link/; the 车队 window and korvala-send
// --roster are its front ends. It knows nothing of rosters as files: a front end reads the
// roster and gives the fleet its cars.
//
// No car waits for another. Each car's controller and device live in a thread of their own
// (a worker object created in its QThread, with the controller made there). The fleet talks
// to a car only by calls queued to its thread, and hears what a car did only by calls queued
// back to the fleet's thread, so a stall, flood, reset or slow bridge on one link delays
// neither another car's frames and answers nor the thread the fleet lives in. Every call of
// the fleet returns at once; what it came to arrives later as CarChanged and the other
// signals (StopForExit alone waits, and only for as long as it is told to).
//
// Each car's controller keeps its own table discipline: the fleet reaches a run only through
// the controller's own calls (Execute's held form, Abort, Check, Identify, StopForExit), and
// only its snapshot tells the fleet what the car is doing.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "link/drivecontroller.h"
#include "link/drivewords.h"
#include "link/mscomm.h"
#include "script/records.h"

class CDriveClock;
class CSerialDevice;

namespace fleet {

// A car as the fleet knows it, for as long as it is in the fleet; ids are never reused.
using CarId = int;

// What a car is driven over and what it is called.
struct CarEntry {
    QString name;  // shown in the fleet's words ("红队：已断开")
    // As the console's port list and korvala-send --port take it: COM1..COM8, a device path,
    // tcp://host:port or rfc2217://host:port (link/portname.h reads it). One the car cannot
    // be given is said by Failure when the car's link is first opened.
    QString port;
};

// The state of a car's link, as the 车队 window shows it.
enum class CarLink {
    Unconnected,   // 未连接: the port is closed, and was not lost
    Connecting,    // 正在连接: a bridge is being connected
    Connected,     // 已连接: the port is open
    Disconnected,  // 已断开: the link was lost or refused a frame; the car may still be busy
};

// Everything the fleet knows about one car, in one piece (CarChanged).
struct CarState {
    CarEntry entry;
    CarLink link = CarLink::Unconnected;
    DriveSnapshot drive;  // the car's controller's own snapshot, as last published
    // The last link check's delay (小车应答：N 毫秒), a round trip: twice the car's lead at
    // a start.
    // None before a first check, or when the car did not answer it.
    std::optional<qint64> checkMs;
    // How the car's last run ended (执行完毕 / 已中止 / 已断开 ...); none before a first run
    // and while one is on its way.
    std::optional<RunEnd> end;
    // Where a lost run would go on (the first group not acknowledged), while the program
    // last given to the car is the one that run sent; none otherwise.
    std::optional<int> resumeAt;
    // The last failure met on this car's link, naming its port and the reason; empty once an
    // action of the car's succeeded since.
    QString failure;
    // Waiting in a start: the port is held open for it (PrepareStart), or its first frame is
    // held back until the others' reach their cars (Go).
    bool preparing = false;
    bool held = false;
};

// A car that could not be opened for a start: who, and why (naming the port and the reason).
struct CarRefusal {
    CarId car = -1;
    // The serial control's refusal; none when the car was busy (a run, a test, a drive, or a
    // lost line's frames still on it) or its port text names no port.
    std::optional<CommError::Reason> reason;
    QString message;
};

// One chosen car of a start: its own copy of the program (the console's, or the plan
// compiled for the car's profile), and the slot it starts at (0: the first group; a car's
// CarState::resumeAt to go on after a loss, 继续).
struct CarStart {
    CarId car = -1;
    std::shared_ptr<const ProgramRecord> program;
    int firstGroup = 0;
};

// How long each car's first frame is held back so that the first frames reach every car
// together: each car's lead is half its last check's round trip (none: 0), and each is held
// back by the slowest lead less its own. In the order given.
std::vector<qint64> HoldBacks(const std::vector<std::optional<qint64>>& roundTrips);

// What a car's controller runs over. The production fleet makes the line device for its
// port and the steady clock; tests and benchmarks give their own. Called in the car's
// thread, once, when the car is added.
struct CarParts {
    std::unique_ptr<CSerialDevice> device;
    std::unique_ptr<CDriveClock> clock;
};
using PartsMaker = std::function<CarParts(CarId car)>;

// Where the cars' controllers live: each in a thread of its own (the console, korvala-send),
// or all in the fleet's thread (controller-level tests, driven by one fake clock; the
// queued calls are the same, delivered by the test's own event processing).
enum class Threads { OwnThreads, CallersThread };

class CarWorker;

class CFleet : public QObject {
    Q_OBJECT
public:
    explicit CFleet(Threads threads = Threads::OwnThreads, PartsMaker parts = {}, QObject* parent = nullptr);
    // Stops every car as StopForExit(kExitDeadlineMs) does, then ends the cars' threads.
    ~CFleet() override;

    // The cars. A car is added with its port chosen and nothing opened; removed (its
    // controller stopping the car first, as at the exit) or renamed at any time; its port
    // changed only while nothing it was sent may still be on it (else ActionRefused).
    CarId AddCar(const CarEntry& entry);
    void RemoveCar(CarId car);
    void Rename(CarId car, const QString& name);
    void SetPort(CarId car, const QString& port);
    std::vector<CarId> Cars() const;  // in the order added
    // The state as last heard from the car's thread (the entry alone before anything is heard).
    const CarState& State(CarId car) const;
    bool Has(CarId car) const { return m_cars.count(car) != 0; }

    // 同停: a loss on one car (its link lost, or refusing a frame, during a run) stops every
    // car as StopAll does. Off: the lost car shows 已断开 and the others go on.
    void SetStopAllOnLoss(bool on) { m_stopAllOnLoss = on; }
    bool StopAllOnLoss() const { return m_stopAllOnLoss; }
    // Seconds past due after which a car's group is given up (the abort frame goes out on
    // that car only; its run ends with RunEnd::NoAnswer). 0 (the console's): never.
    void SetGiveUpSeconds(int seconds);
    // Every frame and byte of car `car` goes to a wire log of its own at `path` (appended;
    // empty: none). Said by Failure when it cannot be opened.
    void SetLog(CarId car, const QString& path);

    // One start, in two steps, so that nothing moves before every chosen car is reachable.
    // PrepareStart opens every chosen car's link (all at once, each in its thread) and holds
    // it open; with Leads::CheckNow each car's link is then checked on the port held (its
    // delay, the lead of the start). Once each is open and connected (and checked) or
    // refused, StartPrepared names the refused.
    // The caller then calls Go (the cars that opened start; the refused do not) or
    // CancelStart (none starts; the held ports close). A car busy with a run, a test or a
    // drive, or one whose lost line may still be carrying out frames, is refused too.
    enum class Leads { LastCheck, CheckNow };
    void PrepareStart(const std::vector<CarStart>& cars, Leads leads = Leads::LastCheck);
    // The opened cars start, each from its own copy, their first frames held back by
    // HoldBacks of their leads so that the frames reach the cars together.
    void Go();
    void CancelStart();
    bool StartPending() const { return m_start.has_value(); }

    // 全部中止: every car's abort frame, on every link at once: the call posts the abort to
    // every car before any car's thread acts on it, so no link waits for another's write or
    // connect. A car whose link is still connecting keeps the abort for it, or gives the
    // connection up when nothing can have reached the car (the controller's rule).
    void StopAll();
    void Abort(CarId car);
    // 连接检查 on one car or on every car at once: each car's delay becomes its CarState's
    // checkMs (a round trip: twice the lead for the next start).
    void Check(CarId car);
    void CheckAll();
    // 识别: the car's outputs light for CDriveController::kIdentifyMs, nothing moves (Identified says when
    // the frame went out, for the row to flash with it). Refused during a run or a drive.
    void Identify(CarId car);

    // The console closes, or a stop signal came: every car is told to stop at once (the
    // abort frame on every car that may still carry something out, each on the wire before
    // its port closes), and this waits for all of them together, up to `deadlineMs` in all.
    // False when some car's thread did not finish within it (its last word still stands).
    bool StopForExit(int deadlineMs);
    static constexpr int kExitDeadlineMs = CDriveController::kExitConnectMs + 1000;

Q_SIGNALS:
    // Anything in a car's state changed.
    void CarChanged(fleet::CarId car, const fleet::CarState& state);
    // PrepareStart is settled: every chosen car is open and connected, or named here.
    void StartPrepared(const std::vector<fleet::CarRefusal>& refused);
    // Car `car`'s failure, naming its port and the reason (its controller's Failure).
    void Failure(fleet::CarId car, CommError::Reason reason, const QString& message);
    // An action on car `car` was refused; `message` says why.
    void ActionRefused(fleet::CarId car, const QString& message);
    // The run of car `car` began, sent a group, had a group acknowledged, ended.
    void RunStarted(fleet::CarId car, int groups);
    void GroupSent(fleet::CarId car, int index, qint64 durationMs);
    void Acknowledged(fleet::CarId car, int index);
    void RunEnded(fleet::CarId car, RunEnd why);
    // Car `car`'s link check is over (as CDriveController::LinkChecked).
    void LinkChecked(fleet::CarId car, bool answered, qint64 ms);
    // The identify frame of car `car` is on the line.
    void Identified(fleet::CarId car);

private:
    class Car;
    friend class CarWorker;
    struct Start {
        std::map<CarId, CarStart> chosen;
        std::map<CarId, bool> settled;  // car → opened (true) or refused (false)
        std::vector<CarRefusal> refused;
        bool announced = false;  // StartPrepared was emitted
    };

    Car& CarOf(CarId car) const;
    // Runs `call` on the car's controller, or on its worker, in the car's thread.
    void Post(CarId car, std::function<void(CDriveController&)> call);
    void ToWorker(CarId car, std::function<void(CarWorker&)> call);
    // From a car's thread, in the fleet's: the car's state as it is now.
    void Heard(CarId car, const CarState& state);
    void HeardPrepared(CarId car, std::optional<CarRefusal> refused);
    void HeardRunEnded(CarId car, RunEnd why);
    void SettleStart();
    // The car leaves the fleet: stopped as at the exit first when `stop`, then its controller
    // and port are ended in its thread, and the thread with them.
    void Leave(CarId car, bool stop);

    Threads m_threads;
    PartsMaker m_parts;
    std::map<CarId, std::unique_ptr<Car>> m_cars;
    std::vector<CarId> m_order;
    CarId m_next = 1;
    bool m_stopAllOnLoss = false;
    int m_giveUpSeconds = 0;
    std::optional<Start> m_start;
    bool m_stoppedForExit = false;
    std::vector<std::unique_ptr<QThread>> m_leaving;  // threads of cars that left, ending
};

}  // namespace fleet
