#include "sender.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "link/frame.h"
#include "link/linedevice.h"
#include "link/porttexts.h"
#include "plan/plan.h"
#include "profile/carprofile.h"
#include "script/gbktext.h"
#include "script/hex.h"
#include "script/programrun.h"
#include "script/scriptfile.h"
#include "script/words.h"
#include "text/scripttext.h"

namespace {

QString Seconds(qint64 ms)
{
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 3);
}

}  // namespace

void Print(std::FILE* to, const QString& text)
{
    // The UTF-8 length, not the character count, goes to fwrite. The flush matters for the bar,
    // which ends without a newline and could otherwise sit in the buffer.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
    std::fflush(to);
}

QString MinutesSeconds(qint64 ms, bool roundUp)
{
    // Adding 999 before the division turns a started second into a whole one: 64 001 ms gives 65
    // and "1:05", but 64 and "1:04" without roundUp. Negative times count as zero. Minutes don't
    // roll over into hours, so an hour reads "60:00".
    const qint64 s = (std::max<qint64>(ms, 0) + (roundUp ? 999 : 0)) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

CSendProgram::CSendProgram()
{
    // The store is the process's own: fresh, as at the console's start.
    CCommandList::ResetStore();
}

QString CSendProgram::LoadText(const QString& file, const profile::CarProfile& car)
{
    std::string text;
    if (const std::string reason = scripttext::ReadTextFile(QFile::encodeName(file).toStdString(), text);
        !reason.empty())
        return QStringLiteral("无法读入“%1”：%2").arg(file, QString::fromStdString(reason));
    if (plan::LooksLikePlan(text)) {
        // A plan goes as the program it compiles into for the car.
        auto image = std::make_unique<ProgramRecord>();
        if (const std::string refused = plan::CompilePlanText(text, file.toStdString(), car, *image);
            !refused.empty())
            return QString::fromStdString(refused);
        m_program.Replace(*image, 0, /*withUnsavedEdits=*/false);
        m_fromPlan = true;
        return {};
    }
    scripttext::Script script;
    if (const auto error = scripttext::Read(text, script))
        return QString::fromStdString(scripttext::Describe(*error, file.toStdString()));
    if (script.IsProgram()) {
        auto image = std::make_unique<ProgramRecord>();
        scripttext::ToProgram(script, *image);
        m_program.Replace(*image, 0, /*withUnsavedEdits=*/false);
    } else {
        // As a .grp: a program of that one group; an empty group adds nothing.
        m_group.Replace(scripttext::ToGroup(script), 0, /*asSaved=*/true);
        m_group.AddToProgram();
    }
    return {};
}

QString CSendProgram::Load(const QString& file, const profile::CarProfile& car)
{
    if (file.endsWith(QLatin1String(".txt")))
        return LoadText(file, car);
    const bool program = file.endsWith(QLatin1String(".rmc"));
    bool exact = false;
    // The list classes name files in GBK without the extension, as the console does.
    const GbkString name = NameOfChosenFile(file.toStdString(), &exact);
    if (!exact)
        return QStringLiteral("文件名“%1”中有 GBK 无法表示的字符，无法读入。").arg(file);
    try {
        if (program) {
            m_program.Load(name);
        } else {
            m_group.Load(name);
            // A group goes as a program of that one group; an empty group adds nothing.
            m_group.AddToProgram();
        }
    } catch (const ScriptFileError& e) {
        return QString::fromUtf8(e.what());  // file errors are UTF-8
    }
    return {};
}

int CSendProgram::Groups() const
{
    // The count is a field of the loaded record, so it is capped at the number of slots the record
    // has.
    return static_cast<int>(std::min<std::uint32_t>(m_program.Record().header.count, kProgramSlots));
}

QString CSendProgram::DryRun(int firstGroup)
{
    // The same steps as a run, so what is shown is exactly what would go out.
    const ProgramRecord& p = m_program.Record();
    const auto count = static_cast<int>(p.header.count);
    QString text;
    if (firstGroup > 1 && count > 0)
        text += QStringLiteral("从第 %1 组开始（--from %1）：前 %2 组不发送。\n")
                    .arg(firstGroup)
                    .arg(firstGroup - 1);
    qint64 total = 0;
    ByteArray frame;
    int sent = 0;
    // Each group as a run started there would send it.
    CProgramRun run;
    const int groups = static_cast<int>(std::min<std::uint32_t>(p.header.count, kProgramSlots));
    for (int index = std::max(firstGroup - 1, 0); index < groups; ++index) {
        const GroupRecord& g = p.slots[index];
        text += QStringLiteral("第 %1/%2 组：%3\n")
                    .arg(index + 1)
                    .arg(count)
                    .arg(FromGbk(FieldText(g.header.name)));
        if (!run.Start(p, index) || !run.BuildFrame(frame)) {
            text += QStringLiteral("  没有命令：运行到此结束\n");
            break;
        }
        for (std::uint32_t i = 0; i < g.header.count; ++i)
            text += QStringLiteral("  %1\n").arg(
                QString::fromStdString(StepWords(g.slots[i].code, g.slots[i].durationMs)));
        text += QStringLiteral("  帧：%1\n").arg(QString::fromStdString(HexBytes(frame)));
        total += AckDueMs(frame);
        ++sent;
    }
    if (sent == 0 && count == 0)
        text += QStringLiteral("程序中没有命令组，不会发送任何内容。\n");
    text += QStringLiteral("预计用时：%1 秒（%2 组）\n").arg(Seconds(total)).arg(sent);
    return text;
}

CSender::CSender(CSendProgram& program, const SendOptions& options, std::FILE* out, std::FILE* err)
    : m_source(program), m_options(options), m_out(out), m_err(err)
{
    const ProgramRecord& p = program.m_program.Record();
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(p.header.count, kProgramSlots); ++i) {
        const GroupRecord& g = p.slots[i];
        const std::uint32_t steps = std::min<std::uint32_t>(g.header.count, kGroupSlots);
        m_dueMs.push_back(AckDueMs(static_cast<qint64>(GroupDurationMs(g)), FrameBytes(steps)));
    }
    m_redraw.setInterval(200);
    connect(&m_redraw, &QTimer::timeout, this, &CSender::DrawBar);
}

CSender::~CSender() = default;

void CSender::Error(const QString& message)
{
    // The bar leaves the cursor on its own line. Ending that line first keeps the message from
    // being written over the bar, and clearing the flag stops Conclude from ending it a second
    // time.
    if (m_barShown) {
        Print(m_out, QStringLiteral("\n"));
        m_barShown = false;
    }
    Print(m_err, QStringLiteral("korvala-send: %1\n").arg(message));
}

void CSender::Start()
{
    if (!m_options.logPath.isEmpty()) {
        QString why;
        if (!m_log.Open(m_options.logPath, &why)) {
            Error(QStringLiteral("无法写入日志“%1”：%2").arg(m_options.logPath, why));
            Finish(kUsage);
            return;
        }
    }
    if (m_options.check) {
        StartCheck();
        return;
    }
    // Nothing to send: no port is opened, so no device need be there.
    if (m_dueMs.empty()) {
        Print(m_err, QStringLiteral("korvala-send: 程序中没有命令组，没有发送任何内容。\n"));
        Finish(kSent);
        return;
    }
    MakeController();
    m_startedMs = m_drive->Clock().NowMs();
    const DriveResult result = m_drive->Execute(m_options.fromGroup - 1);
    if (m_finished)
        return;
    if (result == DriveResult::NothingToSend) {
        Print(m_err, QStringLiteral("korvala-send: 程序中没有命令组，没有发送任何内容。\n"));
        Finish(kSent);
        return;
    }
    FinishRefused(result, QStringLiteral("第 1 组的帧"));
}

void CSender::MakeController()
{
    m_drive = std::make_unique<CDriveController>(m_source.m_program, m_source.m_group, m_source.m_single,
                                                 std::make_unique<CLineDevice>());
    // No answer within --timeout after it was due: the controller sends the abort frame and
    // ends the run (a link still connecting has a bound of its own).
    m_drive->SetGiveUpSeconds(m_options.timeoutSeconds);
    if (m_log.IsOpen())
        m_drive->SetLog(&m_log);
    connect(m_drive.get(), &CDriveController::GroupSent, this, &CSender::OnGroupSent);
    connect(m_drive.get(), &CDriveController::SnapshotChanged, this, &CSender::OnSnapshot);
    connect(m_drive.get(), &CDriveController::RunEnded, this, &CSender::OnRunEnded);
    connect(m_drive.get(), &CDriveController::Failure, this, &CSender::OnFailure);
    connect(m_drive.get(), &CDriveController::LinkChecked, this, &CSender::OnLinkChecked);
    m_drive->SetPort(m_options.port);
    m_drive->SetDevice(m_options.device);
}

void CSender::FinishRefused(DriveResult result, const QString& what)
{
    switch (result) {
    case DriveResult::Sent:
    case DriveResult::NothingToSend:
        return;
    case DriveResult::PortRefused:
        // Said now: the failure's signal comes from the event loop, which a refusal never reaches.
        OnFailure(m_drive->LastFailure().reason, m_drive->LastFailure().message);
        Finish(m_drive->LastFailure().reason == CommError::Reason::DeviceGone ? kDeviceLost : kPortRefused);
        return;
    case DriveResult::SendRefused:
        OnFailure(m_drive->LastFailure().reason, m_drive->LastFailure().message);
        // The port opened: the line itself refused, as it would refuse a later frame.
        Error(QStringLiteral("串口已打开，但拒绝发送%1：小车没有收到任何命令。").arg(what));
        Finish(kDeviceLost);
        return;
    case DriveResult::Refused:
        // Only a live drive refuses a run, and korvala-send drives none: no car waits on this.
        Error(QStringLiteral("控制器拒绝执行：正在驾驶。"));
        Finish(kPortRefused);
        return;
    }
}

void CSender::StartCheck()
{
    MakeController();
    const DriveResult result = m_drive->Check();
    m_checkSent = result == DriveResult::Sent;
    if (!m_finished)
        FinishRefused(result, QStringLiteral("中止帧"));
}

void CSender::OnLinkChecked(bool answered, qint64 ms)
{
    if (m_finished)
        return;
    if (m_options.progress != Progress::Quiet)
        Print(m_out, QStringLiteral("%1：%2\n").arg(PortText(), drivewords::CheckWords(answered, ms)));
    Finish(answered ? kSent : kNoAck);
}

void CSender::OnFailure(CommError::Reason reason, const QString& message)
{
    // During a run, RunEnded follows and sets the status; before it, Start does.
    if (m_finished)
        return;
    // The link check has no run to end: the line's failure ends it. A bridge that never came
    // up sent nothing, as when a port cannot be opened.
    if (m_checkSent) {
        Error(message);
        Finish(reason == CommError::Reason::ConnectFailed ? kPortRefused : kDeviceLost);
        return;
    }
    // A COM number with no device: the ways a terminal has to give it one, or to mend the
    // variable that gave it this one.
    if (reason == CommError::Reason::NoSuchDevice && m_options.device.isEmpty())
        Error(message +
              NoDeviceHint(
                  m_options.port,
                  {QStringLiteral("这个设备"), QStringLiteral("：请改正它，或用 --port 直接指定设备"),
                   QStringLiteral("也可以设置环境变量 KORVALA_COM%1 为设备名，或用 --port 直接指定设备")
                       .arg(m_options.port)}) +
              QStringLiteral("（korvala-send --list-ports 列出各端口所指的设备）。"));
    else
        Error(message);
}

void CSender::OnGroupSent(int index, qint64 durationMs)
{
    TellUntold();  // the group before this one was answered: it reached the car
    m_current = index;
    ++m_sent;
    // On a bridge still connecting the frame waits with us: it is told once it is on its way,
    // and not at all when the bridge never comes up or refuses the line.
    if (m_drive->Snapshot().connecting) {
        if (m_options.progress != Progress::Quiet)
            Print(m_out, QStringLiteral("正在连接 %1…\n").arg(PortText()));
        m_untoldMs = durationMs;
        return;
    }
    TellGroup(durationMs);
}

void CSender::OnSnapshot()
{
    // Up is open and no longer connecting; a bridge that failed is closed.
    if (!m_finished && m_drive->PortOpen() && !m_drive->Snapshot().connecting)
        TellUntold();
}

void CSender::TellUntold()
{
    if (const std::optional<qint64> durationMs = std::exchange(m_untoldMs, std::nullopt))
        TellGroup(*durationMs);
}

void CSender::TellGroup(qint64 durationMs)
{
    // The time still to go is counted from here: before it, the group waited with us.
    m_groupSentMs = m_drive->Clock().NowMs();
    const int index = m_current;
    const QString name = FromGbk(FieldText(m_drive->RunProgram().slots[index].header.name));
    switch (m_options.progress) {
    case Progress::Quiet:
        break;
    case Progress::Lines:
        Print(m_out, QStringLiteral("第 %1/%2 组：%3（%4 毫秒）\n")
                         .arg(index + 1)
                         .arg(m_dueMs.size())
                         .arg(name)
                         .arg(durationMs));
        break;
    case Progress::Bar:
        DrawBar();
        m_redraw.start();
        break;
    }
}

// With due times of 1000, 2000 and 3000 ms and the first group out for 400 ms, the result is 600 +
// 2000 + 3000 = 5600. A group past its due time adds 0, so lateness never eats into the groups
// after it.
qint64 CSender::RemainingMs() const
{
    if (m_current < 0)
        return 0;
    qint64 ms = std::max<qint64>(0, m_dueMs[m_current] - SinceMs(m_groupSentMs));
    for (std::size_t i = static_cast<std::size_t>(m_current) + 1; i < m_dueMs.size(); ++i)
        ms += m_dueMs[i];
    return ms;
}

void CSender::DrawBar()
{
    if (m_current < 0 || m_finished)
        return;
    const int total = static_cast<int>(m_dueMs.size());
    constexpr int kWidth = 24;
    const int done = m_current + (m_allAcknowledged ? 1 : 0);
    const int filled = total > 0 ? kWidth * done / total : 0;
    const QString name = FromGbk(FieldText(m_drive->RunProgram().slots[m_current].header.name));
    Print(m_out, QStringLiteral("\r[%1%2] 第 %3/%4 组 %5  已用 %6  剩余约 %7\x1b[K")
                     .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('-')))
                     .arg(m_current + 1)
                     .arg(total)
                     .arg(name, MinutesSeconds(SinceMs(m_startedMs), false),
                          // Nothing remains once the car has acknowledged the last group, early or not.
                          MinutesSeconds(m_allAcknowledged ? 0 : RemainingMs(), true)));
    m_barShown = true;
}

QString CSender::PortText() const
{
    return m_options.device.isEmpty() ? QStringLiteral("COM%1").arg(m_options.port) : m_options.device;
}

void CSender::OnRunEnded(RunEnd why)
{
    switch (why) {
    case RunEnd::Completed:
        TellUntold();
        if (m_current + 1 < static_cast<int>(m_dueMs.size()))
            Error(QStringLiteral("第 %1 组没有命令，运行到此结束。").arg(m_current + 2));
        m_allAcknowledged = true;
        Finish(kSent);
        break;
    case RunEnd::DeviceLost:
    case RunEnd::Failed:
        // The controller says why (Failure) right after it says the run ended.
        QMetaObject::invokeMethod(this, &CSender::EndLost, Qt::QueuedConnection);
        break;
    case RunEnd::NoAnswer:
        // The controller sent the abort frame: the car may have been driving what it did not
        // acknowledge.
        Error(QStringLiteral(
                  "第 %1 组发出后，到预计应答时间又过了 %2 秒，%3 上的小车仍没有应答。已发出中止帧。")
                  .arg(m_current + 1)
                  .arg(m_options.timeoutSeconds)
                  .arg(PortText()));
        Finish(kNoAck);
        break;
    case RunEnd::Aborted:
        break;  // ours: Interrupt finishes with its own status
    }
}

void CSender::EndLost()
{
    if (m_finished)
        return;
    if (m_drive->LastFailure().reason == CommError::Reason::ConnectFailed) {
        // The bridge never came up: nothing reached the car, as when a port cannot be opened.
        m_current = -1;
        m_sent = 0;
        Finish(kPortRefused);
        return;
    }
    // Where to go on once the line is back: the first group the car did not acknowledge.
    if (const int lost = m_drive->Snapshot().lostGroup; lost >= 0)
        Error(QStringLiteral("运行在第 %1 组中断。连接恢复后，可用 --from %1 从这一组继续。").arg(lost + 1));
    Finish(kDeviceLost);
}

void CSender::Interrupt(int signal)
{
    if (m_finished)
        return;
    if (m_drive && m_drive->Snapshot().connecting) {
        // Nothing has reached the car: the connection is given up when the port closes.
        m_sent = 0;
        Error(QStringLiteral("已中断（信号 %1）：还没有连上 %2，小车没有收到任何命令。")
                  .arg(signal)
                  .arg(PortText()));
        Finish(kSignalled + signal);
        return;
    }
    if (m_drive)
        m_drive->Abort();
    Error(QStringLiteral("已中断（信号 %1），已向 %2 发出中止帧。").arg(signal).arg(PortText()));
    Finish(kSignalled + signal);
}

void CSender::Finish(int status)
{
    if (m_finished)
        return;
    m_redraw.stop();
    // Runs while m_finished is still false, since DrawBar draws nothing once it is set. Setting it
    // before the drain keeps a further end reported meanwhile from finishing twice.
    Conclude(status);
    m_finished = true;
    // The abort frame, or the last group, must reach the line before the process ends.
    if (m_drive)
        m_drive->DrainOutput(2000);
    Q_EMIT Finished(status);
}

void CSender::Conclude(int status)
{
    // Also guards the clock: m_current leaves -1 only through a controller signal, so past this
    // point m_drive exists and SinceMs may use it.
    if (m_options.progress == Progress::Quiet || m_current < 0)
        return;
    if (m_barShown) {
        DrawBar();  // full when every group was acknowledged
        Print(m_out, QStringLiteral("\n"));
        m_barShown = false;
    }
    const int total = static_cast<int>(m_dueMs.size());
    const QString took = MinutesSeconds(SinceMs(m_startedMs), false);
    QString how;
    if (status == kSent && m_allAcknowledged)
        how = RunEndWords(RunEnd::Completed) + QStringLiteral("：%1 组，用时 %2").arg(m_sent).arg(took);
    else if (status == kNoAck)
        how =
            QStringLiteral("已中止（小车没有应答）：发出 %1/%2 组，用时 %3").arg(m_sent).arg(total).arg(took);
    else if (status == kDeviceLost)
        how = RunEndWords(RunEnd::DeviceLost) +
              QStringLiteral("：发出 %1/%2 组，用时 %3").arg(m_sent).arg(total).arg(took);
    else if (status > kSignalled)
        how = QStringLiteral("已中断：发出 %1/%2 组，用时 %3").arg(m_sent).arg(total).arg(took);
    else
        how = QStringLiteral("运行结束：发出 %1/%2 组，用时 %3").arg(m_sent).arg(total).arg(took);
    Print(m_out, how + QLatin1Char('\n'));
}
