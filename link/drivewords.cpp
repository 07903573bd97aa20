/*
 * Builds the Chinese texts that report a run, a connection check or a refusal, with no state kept
 * between calls. Functions returning GbkString compose a QString and pass it through Gbk as the
 * last step; the others leave it as QString. Group numbers arrive counted from zero and are shown
 * from one, so group 0 reads as 1.
 */
#include "drivewords.h"

#include "script/gbk.h"

namespace drivewords {

namespace {

GbkString Gbk(const QString& text)
{
    return Utf8ToGbk(text.toStdString());
}

}  // namespace

GbkString RunEndLine(::RunEnd why)
{
    return Gbk(RunEndWords(why));
}

GbkString LateLine(int group, qint64 seconds)
{
    return Gbk(QStringLiteral("第 %1 项：等待小车应答，已超时 %2 秒").arg(group + 1).arg(seconds));
}

GbkString ConnectingLine(const QString& address)
{
    return Gbk(QStringLiteral("正在连接 %1…").arg(address));
}

GbkString AdriftLine(int group, bool lost)
{
    // Any negative group yields the general word for a command, since there is no item number to
    // show; group 2 yields item 3.
    const QString what = group < 0 ? QStringLiteral("命令") : QStringLiteral("第 %1 项").arg(group + 1);
    return Gbk((lost ? QStringLiteral("已断开") : QStringLiteral("串口出错")) +
               QStringLiteral("，小车可能仍在执行%1").arg(what));
}

GbkString AwaitingRepeatLine()
{
    return Gbk(QStringLiteral("再次执行：等待小车做完上一个动作（时长未知）"));
}

GbkString RunBehindRepeatLine(const GbkString& runLine)
{
    // runLine is already GBK, so only the suffix is converted before the bytes are joined.
    return runLine + Gbk(QStringLiteral("（小车先做完再次执行的动作）"));
}

GbkString CheckingLine()
{
    return Gbk(QStringLiteral("连接检查：等待小车应答…"));
}

QString CheckWords(bool answered, qint64 ms)
{
    // Integer division drops the remainder: 3000 ms reads as 3 seconds, 2999 as 2.
    if (!answered)
        return QStringLiteral("小车没有应答（%1 秒）").arg(ms / 1000);
    return QStringLiteral("小车应答：%1 毫秒").arg(ms);
}

GbkString CheckLine(bool answered, qint64 ms)
{
    return Gbk(CheckWords(answered, ms));
}

GbkString SlowLine(int group, qint64 lateMs)
{
    // Dividing as double keeps the tenths: 1400 ms shows as 1.4, where integer division would give
    // 1.
    return Gbk(QStringLiteral("第 %1 项：连接较慢，应答比预计晚 %2 秒")
                   .arg(group + 1)
                   .arg(static_cast<double>(lateMs) / 1000.0, 0, 'f', 1));
}

QString AnswerDelayWords(qint64 lateMs)
{
    return QStringLiteral("小车上次应答比预计晚 %1 毫秒").arg(lateMs);
}

QString GroupFrame(int group)
{
    return QStringLiteral("第 %1 组的帧").arg(group + 1);
}

QString PortHeld(short port)
{
    return QStringLiteral(
               "小车还在执行从 COM%1 发出的命令，现在换端口将无法让它停下。请先按“中止”，再选择其他端口。")
        .arg(port);
}

QString DeviceGone(const QString& loss, bool running)
{
    // Nothing is inserted after loss, so it must bring its own closing punctuation.
    return loss + (running ? QStringLiteral("运行已停止。") : QString()) +
           QStringLiteral("请检查连接后重新执行。");
}

QString NotConnected(const QString& address)
{
    return QStringLiteral("没有连上 %1。").arg(address);
}

QString AbortNotSent(const QString& loss)
{
    return loss +
           QStringLiteral("中止帧没能发出，小车可能仍在行驶：请直接关掉小车的电源，或检查连接后再按“中止”。");
}

}  // namespace drivewords

QString RunEndWords(RunEnd why)
{
    switch (why) {
    case RunEnd::Completed:
        return QStringLiteral("执行完毕");
    case RunEnd::Aborted:
        return QStringLiteral("已中止");
    case RunEnd::DeviceLost:
        return QStringLiteral("已断开，运行已停止");
    case RunEnd::NoAnswer:
        return QStringLiteral("小车没有应答，已中止");
    case RunEnd::Failed:
        // Failed leaves the switch for the final return, which also gives a value outside the
        // enumerators a text.
        break;
    }
    return QStringLiteral("串口出错，运行已停止");
}
