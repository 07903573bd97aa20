// The wire log: one line per frame sent and per stretch of received bytes, each saying what it was.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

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

// A reply cut into batches is marked unfinished until its 02 arrives, and the 00 after that still
// counts as reply. Just one 00 does: the second in BrokenOff is noise, as is the opening AA 55
// once 13 breaks it off.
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
                {"接收 AA 55 02 AA 55 02 00  应答"}}),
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

}  // namespace
