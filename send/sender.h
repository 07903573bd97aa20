// korvala-send: sends a saved program (or one group) to the car from a terminal or a script,
// through the same drive controller as the console.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "link/drivecontroller.h"
#include "link/wirelog.h"

namespace profile {
struct CarProfile;
}

// Exit statuses; each has its own message and is listed in --help and the README.
enum SendStatus {
    kSent = 0,         // every group acknowledged (or a dry run printed, or nothing to send)
    kUsage = 2,        // a bad option or argument, or the log cannot be written
    kFileRefused = 3,  // the file is missing, unreadable or damaged; no port was opened
    kPortRefused = 4,  // the port could not be opened
    kDeviceLost = 5,   // the device vanished, or the line refused a frame (the first one too)
    kNoAck = 6,        // no acknowledgement within the timeout after it was due
    kSignalled =
        128,  // plus the signal's number: SIGINT, SIGTERM, SIGHUP or SIGQUIT; the abort frame went out
};

enum class Progress { Bar, Lines, Quiet };

struct SendOptions {
    QString file;
    short port = 1;
    QString device;  // a device named instead of COMn
    bool dryRun = false;
    QString carFile;     // --car: the profile a plan is compiled for and --dry-run gives its totals on
    bool check = false;  // 连接检查: the abort frame alone, its answer timed; no file
    int timeoutSeconds = 10;
    int fromGroup = 1;  // the group the run starts at, 1 for the first
    Progress progress = Progress::Lines;
    QString logPath;
};

// The script store, its three list objects and the program loaded from the file.
class CSendProgram {
public:
    CSendProgram();
    // Loads FILE.rmc, FILE.txt (a program or a group as text, or a plan compiled for `car`),
    // or any other name (FILE.grp) as a program of that one group, refusing it exactly as the
    // console's load does (a text with the line and column of its error). Empty on success,
    // else the message.
    QString Load(const QString& file, const profile::CarProfile& car);
    // Whether the file loaded was a plan.
    bool FromPlan() const { return m_fromPlan; }
    // The steps in words, each frame in hex and the estimated time of the whole program.
    // From group `firstGroup` (1 for the first), as --from would start the run.
    QString DryRun(int firstGroup = 1);
    // The groups the program holds.
    int Groups() const;

    CProgramList m_program;
    CGroupList m_group;
    CSingleCommand m_single;

private:
    QString LoadText(const QString& file, const profile::CarProfile& car);
    bool m_fromPlan = false;
};

// Runs the program through the drive controller and reports as it goes.
class CSender : public QObject {
    Q_OBJECT
public:
    CSender(CSendProgram& program, const SendOptions& options, std::FILE* out, std::FILE* err);
    ~CSender() override;

    // Opens the log and starts the run (or the link check); the event loop then runs until
    // Finished.
    void Start();
    // SIGINT, SIGTERM, SIGHUP or SIGQUIT: the abort frame goes out, then the run finishes
    // with kSignalled + `signal`.
    void Interrupt(int signal);

Q_SIGNALS:
    void Finished(int status);

private:
    // The controller on the port given, its reports connected.
    void MakeController();
    // --check: the abort frame, and the status by its answer: kSent, kNoAck after 3 s, or the
    // line's failure.
    void StartCheck();
    void OnLinkChecked(bool answered, qint64 ms);
    // Said now and finished with its status: an action refused before anything went out.
    void FinishRefused(DriveResult result, const QString& what);
    void OnGroupSent(int index, qint64 durationMs);
    void OnRunEnded(RunEnd why);
    // The line failed under the run; its reason has come by then.
    void EndLost();
    // The port as it was given: "COM1", "/dev/ttyUSB0", "tcp://192.168.4.1:23".
    QString PortText() const;
    void OnFailure(CommError::Reason reason, const QString& message);
    void DrawBar();
    // The progress line or bar for group `m_current`, now on its way to the car.
    void TellGroup(qint64 durationMs);
    // A group held while the bridge connected is told once the link is up.
    void OnSnapshot();
    void TellUntold();
    void Finish(int status);
    // The bar ends (full when every group was acknowledged), then one line says how the run
    // ended: "执行完毕：N 组，用时 M:SS".
    void Conclude(int status);
    void Error(const QString& message);
    // Estimated milliseconds still to go while group `m_current` is in flight.
    qint64 RemainingMs() const;
    // Milliseconds since `atMs` on the controller's clock.
    qint64 SinceMs(qint64 atMs) const { return m_drive->Clock().NowMs() - atMs; }

    CSendProgram& m_source;
    SendOptions m_options;
    std::FILE* m_out;
    std::FILE* m_err;
    CWireLog m_log;
    std::unique_ptr<CDriveController> m_drive;
    std::vector<qint64> m_dueMs;  // per group: when its acknowledgement is due after it went out
    int m_current = -1;
    std::optional<qint64> m_untoldMs;  // group `m_current`'s time, sent while the bridge connected
    // On the controller's clock: when the run started and when group `m_current` went out.
    qint64 m_startedMs = 0;
    qint64 m_groupSentMs = 0;
    QTimer m_redraw;
    bool m_barShown = false;
    bool m_finished = false;
    bool m_allAcknowledged = false;
    bool m_checkSent = false;  // --check: the abort frame went out; a failure of the line ends the check
    int m_sent = 0;            // groups this run sent (a run may start at --from N)
};

// Writes `text` as UTF-8 to `to` at once.
void Print(std::FILE* to, const QString& text);
// "1:05" for 65 000 ms; a part second counts as a whole one when `roundUp`.
QString MinutesSeconds(qint64 ms, bool roundUp);
