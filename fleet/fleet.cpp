// The fleet: each car's worker lives in the car's thread (or the fleet's, for the tests) and
// owns the car's controller, made there; the fleet and its workers exchange only queued calls.
#include "fleet.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "link/driveclock.h"
#include "link/portname.h"
#include "link/serialdevice.h"
#include "link/wirelog.h"

namespace fleet {

std::vector<qint64> HoldBacks(const std::vector<std::optional<qint64>>& roundTrips)
{
    qint64 slowest = 0;
    for (const std::optional<qint64>& trip : roundTrips)
        slowest = std::max(slowest, trip.value_or(0));
    // A check times the abort frame's way out and its answer's way back: a frame reaches its
    // car half a round trip after it leaves (the car's own time to answer is alike on every
    // car, and cancels out). Holding back by whole round trips would hold the fast links
    // twice as long as they need, and the spread would come back mirrored.
    std::vector<qint64> holds;
    holds.reserve(roundTrips.size());
    for (const std::optional<qint64>& trip : roundTrips)
        holds.push_back((slowest - trip.value_or(0)) / 2);
    return holds;
}

namespace {

// What opening the port refused says of the link: a port that was never had is not 已断开.
bool NeverHad(CommError::Reason reason)
{
    switch (reason) {
    case CommError::Reason::BadPortNumber:
    case CommError::Reason::NoSuchDevice:
    case CommError::Reason::NoPermission:
    case CommError::Reason::InUse:
    case CommError::Reason::BadValue:
        return true;
    default:
        return false;
    }
}

}  // namespace

// One car, in its own thread: the controller made there, its reports turned into the car's
// state and posted to the fleet's thread.
class CarWorker : public QObject {
public:
    CarWorker(CFleet* fleet, CarId id, CarEntry entry) : m_fleet(fleet), m_id(id)
    {
        m_state.entry = std::move(entry);
    }

    // In the car's thread, first of all.
    void Make(const PartsMaker& parts)
    {
        CarParts made = parts ? parts(m_id) : CarParts{};
        m_drive = std::make_unique<CDriveController>(std::move(made.device), std::move(made.clock));
        CDriveController* d = m_drive.get();
        connect(d, &CDriveController::SnapshotChanged, this, [this] { Publish(); });
        connect(d, &CDriveController::Failure, this,
                [this](CommError::Reason reason, const QString& message) {
                    m_state.failure = message;
                    m_lost = !NeverHad(reason);
                    if (m_preparing)
                        Prepared(CarRefusal{m_id, reason, message});
                    Tell([id = m_id, reason, message](CFleet& f) { Q_EMIT f.Failure(id, reason, message); });
                    Publish();
                });
        connect(d, &CDriveController::ActionRefused, this, [this](const QString& message) {
            if (m_preparing)
                Prepared(CarRefusal{m_id, std::nullopt, message});
            Tell([id = m_id, message](CFleet& f) { Q_EMIT f.ActionRefused(id, message); });
        });
        connect(d, &CDriveController::RunStarted, this, [this](const ProgramRecord&) {
            m_state.end.reset();
            const int groups = m_drive->Snapshot().groups;
            Tell([id = m_id, groups](CFleet& f) { Q_EMIT f.RunStarted(id, groups); });
        });
        connect(d, &CDriveController::GroupSent, this, [this](int index, qint64 ms) {
            Tell([id = m_id, index, ms](CFleet& f) { Q_EMIT f.GroupSent(id, index, ms); });
        });
        connect(d, &CDriveController::Acknowledged, this, [this](int index) {
            Tell([id = m_id, index](CFleet& f) { Q_EMIT f.Acknowledged(id, index); });
        });
        connect(d, &CDriveController::RunEnded, this, [this](RunEnd why) {
            m_state.end = why;
            Publish();
            Tell([id = m_id, why](CFleet& f) { f.HeardRunEnded(id, why); });
        });
        connect(d, &CDriveController::LinkChecked, this, [this](bool answered, qint64 ms) {
            m_state.checkMs = answered ? std::optional<qint64>(ms) : std::nullopt;
            if (std::exchange(m_checking, false))
                Prepared(std::nullopt);
            Publish();
            Tell([id = m_id, answered, ms](CFleet& f) { Q_EMIT f.LinkChecked(id, answered, ms); });
        });
        ChoosePort();
        Publish();
    }

    CDriveController& Drive() { return *m_drive; }

    void SetName(const QString& name)
    {
        m_state.entry.name = name;
        Publish();
    }
    void SetPort(const QString& port)
    {
        // The controller keeps the port in use while the car may still carry out a frame
        // sent on it (its ChoosePort rows): so does the car's state.
        if (m_drive->Snapshot().phase != DrivePhase::Idle) {
            const QString message = drivewords::PortHeld(m_drive->Port());
            Tell([id = m_id, message](CFleet& f) { Q_EMIT f.ActionRefused(id, message); });
            return;
        }
        m_state.entry.port = port;
        ChoosePort();
        Publish();
    }
    // CancelStart: what waits for the start is given up, the port held for it let go.
    void CancelPrepare()
    {
        m_preparing = false;
        m_checking = false;
        m_drive->ReleaseStart();
    }
    void SetLog(const QString& path)
    {
        m_drive->SetLog(nullptr);
        m_log.reset();
        if (path.isEmpty())
            return;
        auto log = std::make_unique<CWireLog>();
        QString why;
        if (!log->Open(path, &why)) {
            const QString message = QStringLiteral("无法写入日志“%1”：%2").arg(path, why);
            Tell([id = m_id, message](CFleet& f) {
                Q_EMIT f.Failure(id, CommError::Reason::BadValue, message);
            });
            return;
        }
        m_log = std::move(log);
        m_drive->SetLog(m_log.get());
    }

    // An action of the car's: its result clears a failure it got past.
    void Did(DriveResult result)
    {
        if (result == DriveResult::Sent) {
            m_state.failure.clear();
            m_lost = false;
        }
        Publish();
    }

    // PrepareStart: the port opened and held; settled once it is up or refused.
    void Prepare(std::shared_ptr<const ProgramRecord> program, bool checkFirst)
    {
        m_checkFirst = checkFirst;
        m_drive->SetOwnProgram(std::move(program));
        if (!m_portError.isEmpty()) {
            Prepared(CarRefusal{m_id, std::nullopt, m_portError});
            return;
        }
        m_preparing = true;
        const DriveResult result = m_drive->OpenForStart();
        if (result == DriveResult::PortRefused || result == DriveResult::SendRefused) {
            const DriveFailure& failure = m_drive->LastFailure();
            Prepared(CarRefusal{m_id, failure.reason, failure.message});
        } else if (result == DriveResult::Sent) {
            m_state.failure.clear();
            m_lost = false;
            SettleIfUp();
        }
        // Refused: ActionRefused names why, from the event loop.
        Publish();
    }

    void Identify()
    {
        const DriveResult result = m_drive->Identify();
        if (result == DriveResult::Sent)
            Tell([id = m_id](CFleet& f) { Q_EMIT f.Identified(id); });
        Did(result);
    }

    void Publish()
    {
        const DriveSnapshot& s = m_drive->Snapshot();
        if (m_preparing)
            SettleIfUp();
        m_state.drive = s;
        m_state.link = s.connecting                              ? CarLink::Connecting
                       : m_drive->PortOpen()                     ? CarLink::Connected
                       : m_lost || s.phase == DrivePhase::Adrift ? CarLink::Disconnected
                                                                 : CarLink::Unconnected;
        m_state.resumeAt = m_drive->ResumePoint();
        m_state.preparing = s.openForStart && !s.startAt;
        m_state.held = s.startAt.has_value();
        // The fleet's thread hears the car's latest state, not every one it passed through: a
        // car answering within milliseconds publishes several states a group, and thirty such
        // cars would queue more than the fleet's thread (the console's) can take, a stop key
        // waiting behind them. One notice stands at a time; it takes the state as it is then.
        bool notify = false;
        {
            const std::lock_guard<std::mutex> lock(m_latest->mutex);
            notify = !m_latest->state.has_value();
            m_latest->state = m_state;
        }
        if (notify)
            Tell([id = m_id, latest = m_latest](CFleet& f) {
                std::optional<CarState> state;
                {
                    const std::lock_guard<std::mutex> lock(latest->mutex);
                    state.swap(latest->state);
                }
                if (state)
                    f.Heard(id, *state);
            });
    }

private:
    void ChoosePort()
    {
        m_portError.clear();
        const std::optional<PortName> port = ReadPortName(m_state.entry.port, &m_portError);
        if (!port)
            return;
        m_drive->SetPort(port->com);
        m_drive->SetDevice(port->device);
    }
    void SettleIfUp()
    {
        if (m_checking || !m_drive->PortOpen() || m_drive->Snapshot().connecting ||
            !m_drive->Snapshot().openForStart)
            return;
        if (!m_checkFirst) {
            Prepared(std::nullopt);
            return;
        }
        // The link is up: its delay is timed now, on the port held for the start. A check
        // refused (an answer still owed) leaves the last one's.
        m_checking = true;
        if (m_drive->Check() != DriveResult::Sent && std::exchange(m_checking, false))
            Prepared(std::nullopt);
    }
    void Prepared(std::optional<CarRefusal> refused)
    {
        m_checking = false;
        if (!std::exchange(m_preparing, false))
            return;
        Tell([id = m_id, refused](CFleet& f) { f.HeardPrepared(id, refused); });
    }
    // Runs `tell` on the fleet, in the fleet's thread.
    void Tell(std::function<void(CFleet&)> tell)
    {
        QMetaObject::invokeMethod(
            m_fleet, [fleet = m_fleet, tell = std::move(tell)] { tell(*fleet); }, Qt::QueuedConnection);
    }

    // The state published and not yet heard by the fleet's thread, shared with the notice
    // that hands it over (which may outlive this worker).
    struct LatestState {
        std::mutex mutex;
        std::optional<CarState> state;
    };

    CFleet* m_fleet;
    CarId m_id;
    CarState m_state;
    std::shared_ptr<LatestState> m_latest = std::make_shared<LatestState>();
    std::unique_ptr<CDriveController> m_drive;
    std::unique_ptr<CWireLog> m_log;
    QString m_portError;  // the port text names no port: said when the car is to start
    bool m_lost = false;  // the last failure took a link that was had
    bool m_preparing = false;
    bool m_checkFirst = false;  // the start's lead is timed once the link is up
    bool m_checking = false;    // that check awaits its answer
};

class CFleet::Car {
public:
    CarState state;
    CarWorker* worker = nullptr;  // lives in `thread` (or the fleet's thread when none)
    std::unique_ptr<QThread> thread;
};

CFleet::CFleet(Threads threads, PartsMaker parts, QObject* parent)
    : QObject(parent), m_threads(threads), m_parts(std::move(parts))
{
}

CFleet::~CFleet()
{
    // Once stopped for the exit, a second abort frame would only follow the first.
    if (!m_stoppedForExit)
        StopForExit(kExitDeadlineMs);
    for (CarId id : std::vector<CarId>(m_order))
        Leave(id, false);
    for (std::unique_ptr<QThread>& thread : m_leaving)
        thread->wait();
}

CarId CFleet::AddCar(const CarEntry& entry)
{
    const CarId id = m_next++;
    auto car = std::make_unique<Car>();
    car->state.entry = entry;
    car->worker = new CarWorker(this, id, entry);
    if (m_threads == Threads::OwnThreads) {
        car->thread = std::make_unique<QThread>();
        car->thread->setObjectName(QStringLiteral("car %1").arg(id));
        car->worker->moveToThread(car->thread.get());
        connect(car->thread.get(), &QThread::finished, car->worker, &QObject::deleteLater);
        car->thread->start();
    }
    m_cars[id] = std::move(car);
    m_order.push_back(id);
    CarWorker* worker = m_cars[id]->worker;
    const int giveUp = m_giveUpSeconds;
    QMetaObject::invokeMethod(
        worker,
        [worker, parts = m_parts, giveUp] {
            worker->Make(parts);
            worker->Drive().SetGiveUpSeconds(giveUp);
        },
        Qt::QueuedConnection);
    return id;
}

void CFleet::RemoveCar(CarId id)
{
    Leave(id, true);
    SettleStart();
}

void CFleet::Leave(CarId id, bool stop)
{
    const auto found = m_cars.find(id);
    if (found == m_cars.end())
        return;
    std::unique_ptr<Car> car = std::move(found->second);
    m_cars.erase(found);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), id), m_order.end());
    if (m_start) {
        m_start->chosen.erase(id);
        m_start->settled.erase(id);
    }
    CarWorker* worker = car->worker;
    if (!car->thread) {
        // The tests' fleet: what was posted to the car is done first, then it goes at once.
        QCoreApplication::sendPostedEvents(worker);
        if (stop)
            worker->Drive().StopForExit(CDriveController::kExitConnectMs);
        delete worker;
        return;
    }
    // In the car's thread, behind what was posted to it: the car stopped, then the thread
    // ends, and the worker (the controller and its port with it) is deleted there.
    QThread* thread = car->thread.get();
    QMetaObject::invokeMethod(
        worker,
        [worker, thread, stop] {
            if (stop)
                worker->Drive().StopForExit(CDriveController::kExitConnectMs);
            thread->quit();
        },
        Qt::QueuedConnection);
    m_leaving.push_back(std::move(car->thread));
}

void CFleet::Rename(CarId car, const QString& name)
{
    if (!Has(car))
        return;
    CarOf(car).state.entry.name = name;
    ToWorker(car, [name](CarWorker& w) { w.SetName(name); });
}

void CFleet::SetPort(CarId car, const QString& port)
{
    ToWorker(car, [port](CarWorker& w) { w.SetPort(port); });
}

std::vector<CarId> CFleet::Cars() const
{
    return m_order;
}

const CarState& CFleet::State(CarId car) const
{
    static const CarState kNone;
    return Has(car) ? CarOf(car).state : kNone;
}

CFleet::Car& CFleet::CarOf(CarId car) const
{
    return *m_cars.at(car);
}

void CFleet::SetGiveUpSeconds(int seconds)
{
    m_giveUpSeconds = seconds;
    for (CarId id : m_order)
        Post(id, [seconds](CDriveController& d) { d.SetGiveUpSeconds(seconds); });
}

void CFleet::SetLog(CarId car, const QString& path)
{
    ToWorker(car, [path](CarWorker& w) { w.SetLog(path); });
}

void CFleet::Post(CarId car, std::function<void(CDriveController&)> call)
{
    ToWorker(car, [call = std::move(call)](CarWorker& w) { call(w.Drive()); });
}

void CFleet::ToWorker(CarId car, std::function<void(CarWorker&)> call)
{
    if (!Has(car))
        return;
    CarWorker* worker = CarOf(car).worker;
    QMetaObject::invokeMethod(
        worker, [worker, call = std::move(call)] { call(*worker); }, Qt::QueuedConnection);
}

void CFleet::PrepareStart(const std::vector<CarStart>& cars, Leads leads)
{
    // A start prepared before and not gone is given up first: its ports are held no more.
    if (m_start)
        CancelStart();
    m_start = Start{};
    for (const CarStart& start : cars)
        if (Has(start.car) && start.program)
            m_start->chosen[start.car] = start;
    for (const auto& [id, start] : m_start->chosen)
        ToWorker(id, [program = start.program, check = leads == Leads::CheckNow](CarWorker& w) {
            w.Prepare(program, check);
        });
    SettleStart();
}

void CFleet::HeardPrepared(CarId car, std::optional<CarRefusal> refused)
{
    if (!m_start || !m_start->chosen.count(car) || m_start->settled.count(car))
        return;
    m_start->settled[car] = !refused;
    if (refused)
        m_start->refused.push_back(*refused);
    SettleStart();
}

void CFleet::SettleStart()
{
    if (!m_start || m_start->announced || m_start->settled.size() < m_start->chosen.size())
        return;
    m_start->announced = true;
    // Named in the order the cars are listed.
    std::vector<CarRefusal> refused = m_start->refused;
    std::sort(refused.begin(), refused.end(), [this](const CarRefusal& a, const CarRefusal& b) {
        return std::find(m_order.begin(), m_order.end(), a.car) <
               std::find(m_order.begin(), m_order.end(), b.car);
    });
    Q_EMIT StartPrepared(refused);
}

void CFleet::Go()
{
    if (!m_start || !m_start->announced)
        return;
    const Start start = std::move(*m_start);
    m_start.reset();
    std::vector<CarId> going;
    std::vector<std::optional<qint64>> leads;
    for (const auto& [id, opened] : start.settled) {
        if (!opened || !Has(id))
            continue;
        going.push_back(id);
        leads.push_back(State(id).checkMs);
    }
    const std::vector<qint64> holds = HoldBacks(leads);
    // Every car is posted its start before any car's thread acts on it.
    for (std::size_t i = 0; i < going.size(); ++i) {
        const CarStart& chosen = start.chosen.at(going[i]);
        Post(going[i],
             [first = chosen.firstGroup, hold = holds[i]](CDriveController& d) { d.HoldStart(first, hold); });
    }
}

void CFleet::CancelStart()
{
    if (!m_start)
        return;
    const Start start = std::move(*m_start);
    m_start.reset();
    for (const auto& [id, chosen] : start.chosen)
        ToWorker(id, [](CarWorker& w) { w.CancelPrepare(); });
}

void CFleet::StopAll()
{
    // A start waiting to be chosen is given up: nothing moves after the stop.
    if (m_start)
        CancelStart();
    for (CarId id : m_order)
        Post(id, [](CDriveController& d) { d.Abort(); });
}

void CFleet::Abort(CarId car)
{
    Post(car, [](CDriveController& d) { d.Abort(); });
}

void CFleet::Check(CarId car)
{
    ToWorker(car, [](CarWorker& w) { w.Did(w.Drive().Check()); });
}

void CFleet::CheckAll()
{
    for (CarId id : m_order)
        Check(id);
}

void CFleet::Identify(CarId car)
{
    ToWorker(car, [](CarWorker& w) { w.Identify(); });
}

bool CFleet::StopForExit(int deadlineMs)
{
    m_stoppedForExit = true;
    const QDeadlineTimer deadline(deadlineMs);
    if (m_threads == Threads::CallersThread) {
        // The tests' fleet: every car is in this thread, so each is told in turn.
        QCoreApplication::sendPostedEvents();
        for (CarId id : m_order)
            CarOf(id).worker->Drive().StopForExit(static_cast<int>(deadline.remainingTime()));
        return true;
    }
    // Every car is told before any is waited for; each car's thread stops its car (waiting
    // there for a link still connecting, then for the abort frame to leave the port), and
    // all are waited for together.
    auto done = std::make_shared<QSemaphore>();
    for (CarId id : m_order)
        Post(id, [done, deadline](CDriveController& d) {
            d.StopForExit(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
            done->release();
        });
    return done->tryAcquire(static_cast<int>(m_order.size()),
                            static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
}

void CFleet::Heard(CarId car, const CarState& state)
{
    if (!Has(car))
        return;
    CarOf(car).state = state;
    Q_EMIT CarChanged(car, state);
}

void CFleet::HeardRunEnded(CarId car, RunEnd why)
{
    if (!Has(car))
        return;
    Q_EMIT RunEnded(car, why);
    // 同停: a run lost on one car stops every car.
    if (m_stopAllOnLoss && (why == RunEnd::DeviceLost || why == RunEnd::Failed))
        StopAll();
}

}  // namespace fleet
