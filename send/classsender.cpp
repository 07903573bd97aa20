/*
 * Drives one program on every car of a roster through the fleet and reports each car's progress
 * and the overall exit status. Start asks the fleet to open all links; OnPrepared then either
 * cancels or lets the cars go. From there the fleet's signals update the matching Car, and a car's
 * end sets its status. Once no status is -1, the highest is sent with Finished. After that
 * m_finished makes the handlers ignore late signals, so nothing is reported twice.
 */
#include "classsender.h"

#include <algorithm>
#include <utility>

#include "script/gbktext.h"
#include "script/words.h"

CClassSender::CClassSender(const CSendProgram& program, const roster::Roster& cars,
                           std::vector<int> firstGroups, const SendOptions& options, std::FILE* out,
                           std::FILE* err)
    : m_program(std::make_shared<ProgramRecord>(program.m_program.Record())),
      m_options(options),
      m_out(out),
      m_err(err),
      m_groups(program.Groups())
{
    m_fleet.SetGiveUpSeconds(options.timeoutSeconds);
    m_fleet.SetStopAllOnLoss(cars.stopAllOnLoss);
    for (std::size_t i = 0; i < cars.cars.size(); ++i) {
        Car car;
        car.name = QString::fromStdString(cars.cars[i].name);
        // The option counts groups from 1, the fleet from 0; a car without an entry starts at the
        // first group.
        car.firstGroup = i < firstGroups.size() ? firstGroups[i] - 1 : 0;
        car.id = m_fleet.AddCar({car.name, QString::fromStdString(cars.cars[i].port)});
        m_cars.push_back(car);
    }
    connect(&m_fleet, &fleet::CFleet::StartPrepared, this, &CClassSender::OnPrepared);
    connect(&m_fleet, &fleet::CFleet::GroupSent, this, &CClassSender::OnGroupSent);
    connect(&m_fleet, &fleet::CFleet::RunEnded, this, &CClassSender::OnRunEnded);
    connect(&m_fleet, &fleet::CFleet::Failure, this,
            [this](fleet::CarId id, CommError::Reason, const QString& message) { OnFailure(id, message); });
}

CClassSender::~CClassSender() = default;

void CClassSender::Start()
{
    // Every link opened and timed first; nothing moves until each is up or named.
    std::vector<fleet::CarStart> chosen;
    for (const Car& car : m_cars)
        chosen.push_back({car.id, m_program, car.firstGroup});
    m_fleet.PrepareStart(chosen, fleet::CFleet::Leads::CheckNow);
}

// The pointer leads into m_cars and stays valid because the vector grows only in the constructor.
// Null for an id that is not in the roster.
CClassSender::Car* CClassSender::CarOf(fleet::CarId id)
{
    const auto found = std::find_if(m_cars.begin(), m_cars.end(), [id](const Car& c) { return c.id == id; });
    return found == m_cars.end() ? nullptr : &*found;
}

// Decides once for all cars. With 3 cars and 1 refused, the run is cancelled, or with
// --start-others the other two go and the refused one keeps kPortRefused, which counts in the
// final status. If all are refused, it ends either way, without the hint about that option.
void CClassSender::OnPrepared(const std::vector<fleet::CarRefusal>& refused)
{
    if (m_finished)
        return;
    for (const fleet::CarRefusal& r : refused) {
        if (Car* car = CarOf(r.car)) {
            Error(QStringLiteral("%1：%2").arg(car->name, r.message));
            car->status = kPortRefused;
            car->line = QStringLiteral("无法打开，没有发送");
        }
    }
    const bool someOpened = refused.size() < m_cars.size();
    if (!refused.empty() && (!m_options.startOthers || !someOpened)) {
        m_fleet.CancelStart();
        if (someOpened)
            Error(
                QStringLiteral("有小车无法打开，所有小车都没有开始（用 --start-others 让其余的小车开始）。"));
        Finish(kPortRefused);
        return;
    }
    // Set before Go, because OnFailure drops messages until then and one may already come while
    // the cars are starting.
    m_started = true;
    m_fleet.Go();
    Redraw();
}

void CClassSender::OnGroupSent(fleet::CarId id, int index, qint64 ms)
{
    Car* car = CarOf(id);
    if (!car || m_finished)
        return;
    // `index` is the group's place in the program, `sent` a count for this run: a car started with
    // --from 3 first shows group 3 while `sent` is 1.
    car->current = index;
    ++car->sent;
    const QString name = FromGbk(FieldText(m_program->slots[index].header.name));
    car->line = QStringLiteral("第 %1/%2 组：%3（%4 毫秒）").arg(index + 1).arg(m_groups).arg(name).arg(ms);
    Tell(*car);
}

void CClassSender::OnFailure(fleet::CarId id, const QString& message)
{
    // Silent before the start, when OnPrepared names the refused cars itself.
    if (Car* car = CarOf(id); car && !m_finished && m_started)
        Error(QStringLiteral("%1：%2").arg(car->name, message));
}

void CClassSender::OnRunEnded(fleet::CarId id, RunEnd why)
{
    Car* car = CarOf(id);
    // A status already set stays: a second end for the same car changes nothing.
    if (!car || m_finished || car->status >= 0)
        return;
    // Counted against the groups this car had to send: with 10 groups and --from 4, firstGroup is
    // 3 and the total 7.
    const QString sent = QStringLiteral("发出 %1/%2 组").arg(car->sent).arg(m_groups - car->firstGroup);
    switch (why) {
    case RunEnd::Completed:
        car->allAcknowledged = true;
        car->line = RunEndWords(why) + QStringLiteral("：%1 组").arg(car->sent);
        CarDone(*car, kSent);
        return;
    case RunEnd::NoAnswer:
        car->line = RunEndWords(why) + QStringLiteral("：") + sent;
        Error(QStringLiteral("%1：第 %2 组发出后，到预计应答时间又过了 %3 秒仍没有应答。已发出中止帧。")
                  .arg(car->name)
                  .arg(car->current + 1)
                  .arg(m_options.timeoutSeconds));
        CarDone(*car, kNoAck);
        return;
    case RunEnd::DeviceLost:
    case RunEnd::Failed: {
        car->line = RunEndWords(RunEnd::DeviceLost) + QStringLiteral("：") + sent;
        // A resume place is offered only where the fleet knows one; it counts from 0, the option
        // from 1.
        if (const std::optional<int> resume = m_fleet.State(id).resumeAt)
            Error(QStringLiteral("%1：运行在第 %2 组中断。连接恢复后，可用 --from %1=%2 从这一组继续。")
                      .arg(car->name)
                      .arg(*resume + 1));
        CarDone(*car, kDeviceLost);
        return;
    }
    case RunEnd::Aborted:
        // Only 同停 aborts a car's run here: another car's line was lost.
        car->line = RunEndWords(why) + QStringLiteral("（同停：另一辆小车断开）：") + sent;
        CarDone(*car, kDeviceLost);
        return;
    }
}

// The status must be set before FinishIfAllDone looks for cars still at -1, and the car's last
// line is printed before Finished can end the program.
void CClassSender::CarDone(Car& car, int status)
{
    car.status = status;
    Tell(car);
    FinishIfAllDone();
}

void CClassSender::FinishIfAllDone()
{
    int worst = kSent;
    for (const Car& car : m_cars) {
        // One car still running is enough to wait; its own end brings the control back here.
        if (car.status < 0)
            return;
        worst = std::max(worst, car.status);
    }
    Finish(worst);
}

void CClassSender::Interrupt(int signal)
{
    if (m_finished)
        return;
    // Every car told at once, each on its own line; waited for together, within one bound.
    m_fleet.StopForExit(fleet::CFleet::kExitDeadlineMs);
    for (Car& car : m_cars)
        if (car.status < 0 && car.current >= 0)
            car.line = QStringLiteral("已中断：发出 %1/%2 组").arg(car.sent).arg(m_groups - car.firstGroup);
    // Drawn before the message, since Error makes the next drawing start a new block below it.
    Redraw();
    Error(QStringLiteral("已中断（信号 %1），已向每辆小车发出中止帧。").arg(signal));
    Finish(kSignalled + signal);
}

void CClassSender::Finish(int status)
{
    if (m_finished)
        return;
    // Set before the signal, so that a slot calling back into this object cannot make it finish
    // twice.
    m_finished = true;
    Q_EMIT Finished(status);
}

QString CClassSender::LineOf(const Car& car) const
{
    return QStringLiteral("%1：%2").arg(car.name,
                                        car.line.isEmpty() ? QStringLiteral("正在连接…") : car.line);
}

void CClassSender::Tell(Car& car)
{
    switch (m_options.progress) {
    case Progress::Quiet:
        return;
    case Progress::Lines:
        Print(m_out, LineOf(car) + QLatin1Char('\n'));
        return;
    case Progress::Bar:
        Redraw();
        return;
    }
}

void CClassSender::Redraw()
{
    if (m_options.progress != Progress::Bar)
        return;
    // The block of car lines, one a car, drawn again in place.
    QString text;
    // Moves the cursor up by one row per car, 3 for 3 cars, so each line must stay on a single row
    // and nothing else may be printed below the block without clearing m_drawn. The erase code
    // after each line removes what a longer earlier text left there.
    if (m_drawn)
        text += QStringLiteral("\x1b[%1A").arg(m_cars.size());
    for (const Car& car : m_cars)
        text += QStringLiteral("\r") + LineOf(car) + QStringLiteral("\x1b[K\n");
    Print(m_out, text);
    m_drawn = true;
}

void CClassSender::Error(const QString& message)
{
    Print(m_err, QStringLiteral("korvala-send: %1\n").arg(message));
    // Below what was said: the block of car lines starts afresh.
    m_drawn = false;
}
