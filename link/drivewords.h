// Everything the drive controller says, in one place: the run status line's endings, the
// wire log's names for frames and the messages of refusals.
#pragma once

#include <QString>

#include "script/records.h"

// Why a program run ended.
enum class RunEnd {
    Completed,   // the car acknowledged the last group (or the next group held no command)
    Aborted,     // 中止, a test that took the run over, or an action that found nothing to send
    DeviceLost,  // the device vanished
    Failed,      // the serial control refused a call (a send, or opening the port)
    NoAnswer,    // the car did not answer its group in time: the abort frame went out
};

namespace drivewords {

GbkString RunEndLine(::RunEnd why);
// "第 N 项：等待小车应答，已超时 M 秒"
GbkString LateLine(int group, qint64 seconds);

// "正在连接 ADDRESS…": a network bridge is being connected to.
GbkString ConnectingLine(const QString& address);
// The line was lost (`lost`; else it refused a call) while the car may still be carrying out
// group `group` (-1: a test, a drive step or a side frame).
GbkString AdriftLine(int group, bool lost);
// A repeat of a movement whose length is not known: its answer is awaited, however long.
GbkString AwaitingRepeatLine();
// The run line while the run's group waits behind such a repeat.
GbkString RunBehindRepeatLine(const GbkString& runLine);

// 连接检查: "连接检查：等待小车应答…" while its answer is awaited.
GbkString CheckingLine();
// "小车应答：18 毫秒" after `ms`, or "小车没有应答（3 秒）" when none came in the `ms` waited.
QString CheckWords(bool answered, qint64 ms);
GbkString CheckLine(bool answered, qint64 ms);
// "第 N 项：连接较慢，应答比预计晚 1.4 秒": the run's last answer came `lateMs` after it was due.
GbkString SlowLine(int group, qint64 lateMs);
// "小车上次应答比预计晚 40 毫秒": how late the last answer of a run came.
QString AnswerDelayWords(qint64 lateMs);

// The wire log's names of the frames sent.
QString GroupFrame(int group);
inline const QString kCommandFrame = QStringLiteral("测试命令的帧");
inline const QString kGroupFrame = QStringLiteral("测试高级命令的帧");
inline const QString kInterfaceFrame = QStringLiteral("接口测试帧");
inline const QString kRepeatFrame = QStringLiteral("再次执行帧");
inline const QString kAbortFrame = QStringLiteral("中止帧");
inline const QString kStepFrame = QStringLiteral("驾驶的帧");
inline const QString kCheckFrame = QStringLiteral("连接检查的中止帧");
inline const QString kIdentifyFrame = QStringLiteral("识别的帧");

// Refusals, said to the operator.
inline const QString kRefusedWhileDriving =
    QStringLiteral("正在驾驶小车。请先松开方向键，停止驾驶后再执行或测试。");
inline const QString kStepRefusedWhileRunning =
    QStringLiteral("正在执行控制程序，不能驾驶。请等它执行完毕，或先按“中止”。");
// 连接检查 where it would stop the car, or where an answer still owed would be taken for its own.
inline const QString kCheckRefusedInRun = QStringLiteral(
    "正在执行控制程序，现在检查连接会让小车停下。运行中，把鼠标停在运行状态上可以看到小车应答的快慢。");
inline const QString kCheckRefusedWhileOwed = QStringLiteral(
    "小车还在执行刚才发出的命令，或还没有应答它。检查连接会让小车停下：请等几秒，或先按“中止”。");
inline const QString kCheckUnderWay = QStringLiteral("正在检查连接，请等小车应答。");
inline const QString kCheckRefusedAdrift =
    QStringLiteral("连接刚才断开，小车可能仍在执行命令。请先按“中止”让它停下，再检查连接。");
// A start of several cars together, or 识别, where the car is busy or may still be.
inline const QString kStartRefusedWhileBusy =
    QStringLiteral("这辆小车正在执行或测试，不能和其他小车一起开始。请等它结束，或先按“中止”。");
inline const QString kStartRefusedAdrift =
    QStringLiteral("这辆小车的连接刚才断开，它可能仍在执行命令。请先按“中止”让它停下，再一起开始。");
inline const QString kIdentifyRefusedInRun =
    QStringLiteral("正在执行控制程序，识别会打断它。请等它执行完毕，或先按“中止”。");
// Another port chosen while the car may still carry out what was sent on this one.
QString PortHeld(short port);
// The device went away, as the serial control says it (`loss`, naming the port as the
// operator gave it); `running` adds that the run stopped.
QString DeviceGone(const QString& loss, bool running);
// "没有连上 ADDRESS。"
QString NotConnected(const QString& address);
// The abort frame waited on a connection that never came up (`loss` as the serial control
// says it): the car was not told.
QString AbortNotSent(const QString& loss);

}  // namespace drivewords

// How a run ended, in the words every front end shows: "执行完毕", "已中止", "已断开，运行已停止",
// "串口出错，运行已停止",
// "小车没有应答，已中止".
QString RunEndWords(RunEnd why);
