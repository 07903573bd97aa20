// The wire log: one line per frame sent and per stretch of received bytes, each saying what it was.
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include "link/wirelog.h"
#include "tests/support/serial_support.h"

namespace {

// Feeds CWireLog received batches or sent frames, lets it close, then reads the file back and
// compares the lines. The reading helper checks the timestamp and cuts it off, so the tables hold
// only direction, bytes and label. The rows show that a new line starts where the label changes
// and at each new batch, while neighbouring bytes with the same label share a line.
struct LogCase {
    const char* name;
    std::vector<QByteArray> batches;  // as the serial control hands them over
    QStringList lines;                // after the timestamp
};

void PrintTo(const LogCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReceivedLines : public ::testing::TestWithParam<LogCase> {};

QStringList LogLines(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines;
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        // The stamp takes 23 characters and a space, so the text starts at index 24.
        lines << line.mid(24);
    }
    return lines;
}

TEST_P(ReceivedLines, SayWhatEachStretchWas)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wire.log");
    {
        // The inner scope destroys the log before the file is read back.
        CWireLog log;
        ASSERT_TRUE(log.Open(path, nullptr));
        for (const QByteArray& batch : GetParam().batches)
            log.Received(ToByteArray(batch));
    }
    EXPECT_EQ(LogLines(path), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, ReceivedLines,
    ::testing::Values(
        LogCase{"Reply", {kAck}, {"接收 AA 55 02 00  应答"}},
        LogCase{"NoiseAhead",
                {QByteArray("\x13\x37\xAA\x55\x02\x00", 6)},
                {"接收 13 37  噪声", "接收 AA 55 02 00  应答"}},
        LogCase{"SplitOverFour",
                {QByteArray("\xAA", 1), QByteArray("\x55", 1), QByteArray("\x02", 1), QByteArray("\x00", 1)},
                {"接收 AA  应答（未完）", "接收 55  应答（未完）", "接收 02  应答", "接收 00  应答"}},
        LogCase{"BrokenOff",
                {QByteArray("\xAA\x55\x13\xAA\x55\x02\x00\x00", 8)},
                {"接收 AA 55 13  噪声", "接收 AA 55 02 00  应答", "接收 00  噪声"}},
        LogCase{"TwoRepliesBackToBack",
                {QByteArray("\xAA\x55\x02\xAA\x55\x02\x00", 7)},
                {"接收 AA 55 02 AA 55 02 00  应答"}},
        // A burst of noise shows its first 32 bytes, over as many batches as they came in, and
        // then how many more came, once the burst ends (here at the acknowledgement)...
        LogCase{"NoiseBurstShownThenCounted",
                {QByteArray(20, '\x11'), QByteArray(40, '\x22'), kAck},
                {"接收 " + QByteArray(20, '\x11').toHex(' ').toUpper() + "  噪声",
                 "接收 " + QByteArray(12, '\x22').toHex(' ').toUpper() + "  噪声",
                 "接收 ……  噪声：又 28 字节，未逐一记录（这阵噪声共 60 字节）", "接收 AA 55 02 00  应答"}},
        // ... or when the log closes; a prefix of the reply broken off is part of the burst.
        LogCase{"NoiseBurstToldAtTheEnd",
                {QByteArray(32, '\x11'), QByteArray("\xAA\x55\x13", 3)},
                {"接收 " + QByteArray(32, '\x11').toHex(' ').toUpper() + "  噪声",
                 "接收 ……  噪声：又 3 字节，未逐一记录（这阵噪声共 35 字节）"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WireLog, SentFramesAndAnUnwritablePath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wire.log");
    {
        CWireLog log;
        ASSERT_TRUE(log.Open(path, nullptr));
        log.Sent(ToByteArray(FrameOf({{1, 500}})), QStringLiteral("第 1 组的帧"));
    }
    {
        CWireLog log;  // a second session appends
        ASSERT_TRUE(log.Open(path, nullptr));
        log.Sent(ToByteArray(kAbort), QStringLiteral("中止帧"));
    }
    // The duration 500 is 0x01F4, written F4 01. Code plus duration is 0x01F5, whose 16-bit
    // negation 0xFE0B matches the closing 0B FE.
    EXPECT_EQ(LogLines(path), (QStringList{"发送 55 AA 04 00 01 00 F4 01 0B FE  第 1 组的帧",
                                           "发送 55 AA 04 00 01 80 00 00 FF 7F  中止帧"}));

    CWireLog refused;
    QString error;
    EXPECT_FALSE(refused.Open(dir.filePath("no/such/folder/wire.log"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(WireLog, AFloodOfNoiseCannotFillTheDisk)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wire.log");
    constexpr qint64 kBatch = 64 * 1024;
    constexpr int kBatches = 3 * 16 + 2;  // a little over 3 MiB
    {
        CWireLog log;
        ASSERT_TRUE(log.Open(path, nullptr));
        const ByteArray noise(kBatch, 0x13);
        for (int i = 0; i < kBatches; ++i)
            log.Received(noise);
        // The frame sent after it, and the car's answer, are logged as ever.
        log.Sent(ToByteArray(kAbort), QStringLiteral("中止帧"));
        log.Received(ToByteArray(kAck));
    }
    const QStringList lines = LogLines(path);
    ASSERT_EQ(lines.size(), 1 + 3 + 1 + 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith("  噪声"));
    // Told once a MiB while it goes on, and the rest when the frame ends it: every byte counted.
    const QRegularExpression told(
        QStringLiteral("^接收 ……  噪声：又 (\\d+) 字节，未逐一记录（这阵噪声共 (\\d+) 字节）$"));
    qint64 counted = CWireLog::kNoiseShown;
    for (int i = 1; i <= 4; ++i) {
        const QRegularExpressionMatch m = told.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        counted += m.captured(1).toLongLong();
        EXPECT_EQ(m.captured(2).toLongLong(), i < 4 ? counted : kBatch * kBatches);
    }
    EXPECT_EQ(counted, kBatch * kBatches);
    EXPECT_EQ(lines[5], "发送 55 AA 04 00 01 80 00 00 FF 7F  中止帧");
    EXPECT_EQ(lines[6], "接收 AA 55 02 00  应答");
    EXPECT_LT(QFileInfo(path).size(), 2048);
}

TEST(WireLog, StopsAtItsBoundWithALineThatSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("wire.log");
    {
        CWireLog log(400);  // a frame's line is about 70 bytes
        ASSERT_TRUE(log.Open(path, nullptr));
        for (int i = 0; i < 20; ++i)
            log.Sent(ToByteArray(kAbort), QStringLiteral("中止帧"));
        EXPECT_FALSE(log.IsOpen());
    }
    const QStringList lines = LogLines(path);
    ASSERT_GE(lines.size(), 2);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i], "发送 55 AA 04 00 01 80 00 00 FF 7F  中止帧");
    EXPECT_EQ(lines.back(), "日志 已写满 400 字节，此后不再记录。");
    EXPECT_LE(QFileInfo(path).size(), 400 + 128);
}

TEST(WireLog, APipeWhoseReaderWentAwaySaysSoOnceAndStops)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("wire.fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const int reader = ::open(fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // As the programs that write the log do: a lost reader is no reason to end.
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    CWireLog log;
    ASSERT_TRUE(log.Open(fifo, nullptr));
    log.Sent(ToByteArray(kAbort), QStringLiteral("中止帧"));
    ::close(reader);
    ::testing::internal::CaptureStderr();
    log.Received(ToByteArray(kAck));
    log.Sent(ToByteArray(kAbort), QStringLiteral("中止帧"));
    const QString said = QString::fromStdString(::testing::internal::GetCapturedStderr());
    ::sigaction(SIGPIPE, &before, nullptr);
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(said.count(QStringLiteral("无法写入日志")), 1) << said.toStdString();
    EXPECT_TRUE(
        said.contains(QStringLiteral("无法写入日志“%1”：管道已断开。此后不再记录，运行照常。").arg(fifo)))
        << said.toStdString();
}

}  // namespace
