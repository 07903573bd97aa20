/*
 * Turns frames sent and batches received into timestamped text lines and writes them to a file
 * under a byte budget. Received cuts a batch into stretches by kind, passing noise to Noise, which
 * shows or counts it, and the rest straight to Line. Every line ends in Write, which alone checks
 * the budget and closes the file on overflow or failure, so later calls write nothing. Noise
 * counters and the acknowledgement matcher carry over between batches.
 */
#include "wirelog.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "frame.h"
#include "reason/reason.h"
#include "script/hex.h"

namespace {

enum class Kind { Noise, Ack, Unfinished };

QString KindText(Kind kind)
{
    switch (kind) {
    case Kind::Ack:
        return QStringLiteral("应答");
    case Kind::Unfinished:
        return QStringLiteral("应答（未完）");
    case Kind::Noise:
        break;
    }
    return QStringLiteral("噪声");
}

}  // namespace

CWireLog::~CWireLog()
{
    // Members are destroyed after this body, so m_file can still take the count of a burst that
    // was going on.
    EndNoise();
}

bool CWireLog::Open(const QString& path, QString* error)
{
    m_file.setFileName(path);
    // The budget counts from this opening; what an appended file already holds is not charged to
    // it.
    m_written = 0;
    // A pipe or a terminal (--log /dev/stderr, a FIFO read by tee) has no end to append at.
    const QFileInfo info(path);
    const bool stream = info.exists() && !info.isFile();
    if (m_file.open(stream ? QIODevice::WriteOnly : QIODevice::WriteOnly | QIODevice::Append))
        return true;
    if (error)
        *error = QString::fromStdString(SystemReasonOf(m_file.errorString().toStdString()));
    return false;
}

namespace {

QByteArray Stamped(const char* direction)
{
    QByteArray line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    line += ' ';
    line += direction;
    line += ' ';
    return line;
}

}  // namespace

void CWireLog::Write(const QByteArray& line)
{
    if (!m_file.isOpen())
        return;
    QByteArray out = line;
    // With a bound of 100 and 90 written, a line of 10 bytes still goes out, while one of 11 is
    // replaced by the closing notice, which may itself pass the bound.
    const bool full = m_written + line.size() > m_maxWritten;
    if (full)
        out = Stamped("日志") + QStringLiteral("已写满 %1 字节，此后不再记录。\n").arg(m_maxWritten).toUtf8();
    // A run may end by a signal or a crash; what was logged so far must be on disk.
    if (m_file.write(out) != out.size() || !m_file.flush()) {
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("%1: 无法写入日志“%2”：%3。此后不再记录，运行照常。")
                         .arg(QString::fromLocal8Bit(program_invocation_short_name), m_file.fileName(),
                              QString::fromStdString(SystemReasonOf(m_file.errorString().toStdString())))
                         .toUtf8()
                         .constData());
        m_file.close();
        return;
    }
    m_written += out.size();
    if (full)
        m_file.close();
}

void CWireLog::Line(const char* direction, const std::uint8_t* bytes, std::size_t n, const QString& what)
{
    QByteArray line = Stamped(direction);
    line += QByteArray::fromStdString(HexBytes(bytes, n));
    line += "  ";
    line += what.toUtf8();
    line += '\n';
    Write(line);
}

void CWireLog::Noise(const std::uint8_t* bytes, std::size_t n)
{
    // Worked out before m_noiseSeen grows: with 30 bytes seen and 10 arriving, 2 are shown and 8
    // are left to be counted.
    const qint64 shown =
        std::min<qint64>(static_cast<qint64>(n), std::max<qint64>(kNoiseShown - m_noiseSeen, 0));
    if (shown > 0)
        Line("接收", bytes, static_cast<std::size_t>(shown), KindText(Kind::Noise));
    m_noiseSeen += static_cast<qint64>(n);
    m_noiseUntold += static_cast<qint64>(n) - shown;
    if (m_noiseUntold >= kNoiseTold)
        TellUnshownNoise();
}

void CWireLog::TellUnshownNoise()
{
    if (m_noiseUntold == 0)
        return;
    Write(Stamped("接收") + QStringLiteral("……  噪声：又 %1 字节，未逐一记录（这阵噪声共 %2 字节）\n")
                                .arg(m_noiseUntold)
                                .arg(m_noiseSeen)
                                .toUtf8());
    // m_noiseSeen stays, so the next such line of the same burst still gives the total from its
    // start.
    m_noiseUntold = 0;
}

void CWireLog::EndNoise()
{
    TellUnshownNoise();
    m_noiseSeen = 0;
}

void CWireLog::LineReopened()
{
    EndNoise();
    m_ack.Reset();
}

void CWireLog::Sent(const ByteArray& bytes, const QString& what)
{
    // Comes first so that the count of noise received before the frame stands above it in the log.
    EndNoise();
    Line("发送", bytes.data(), bytes.size(), what);
}
void CWireLog::Received(const ByteArray& bytes)
{
    // Each byte's kind; a prefix of AA 55 02 that breaks off inside the batch is noise after all.
    std::vector<Kind> kinds(bytes.size(), Kind::Noise);
    // Indexes into this batch only: prefix bytes from an earlier batch were already logged as
    // unfinished, and those lines stay as they are.
    std::vector<std::size_t> pending;  // this batch's bytes of the prefix matched so far
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int before = m_ack.Matched();
        const bool follows = m_ack.Push(bytes[i]);
        const int now = m_ack.Matched();
        if (follows && now == 0) {
            kinds[i] = Kind::Ack;  // the byte that follows the acknowledgement is part of the reply
            continue;
        }
        // A match that does not grow by exactly one has broken off or started over; in the latter
        // case this byte is the first of the new prefix and is added below.
        if (now != before + 1)
            pending.clear();  // a broken-off prefix keeps the kind every byte starts with: noise
        if (now > 0)
            pending.push_back(i);
        if (now == 3) {
            for (std::size_t p : pending)
                kinds[p] = Kind::Ack;
            pending.clear();
        }
    }
    for (std::size_t p : pending)
        kinds[p] = Kind::Unfinished;

    std::size_t start = 0;
    for (std::size_t i = 1; i <= bytes.size(); ++i) {
        // The end of the batch is tested first, so kinds is not read past its end and the last
        // stretch is written too; an empty batch skips the loop.
        if (i == bytes.size() || kinds[i] != kinds[start]) {
            if (kinds[start] == Kind::Noise) {
                Noise(bytes.data() + start, i - start);
            } else {
                EndNoise();
                Line("接收", bytes.data() + start, i - start, KindText(kinds[start]));
            }
            start = i;
        }
    }
}
