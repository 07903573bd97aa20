// The wire log: every frame sent and every byte received, one timestamped line each, in
// hex, with what it was. The console (korvala --log FILE) and korvala-send write it alike.
//
// Bounded, so that a peer that floods the line cannot fill the disk: a burst of noise (bytes
// that are no acknowledgement, back to back until an acknowledgement comes, a frame goes out
// or the line is opened afresh) shows its first kNoiseShown bytes, and then one line for the
// rest with how many there were, written when the burst ends and once every kNoiseTold
// bytes while it goes on. Frames sent and acknowledgements are each logged as they come,
// until the log has written kMaxWritten bytes since it was opened; a last line says so, and
// nothing more is logged. A log that cannot be written (its pipe's reader gone, the disk full)
// says so once on standard error and stops; the run goes on.
#pragma once

#include <QFile>
#include <QString>

#include "frame.h"
#include "script/records.h"

class CWireLog {
public:
    static constexpr qint64 kNoiseShown = 32;
    static constexpr qint64 kNoiseTold = 1 << 20;
    static constexpr qint64 kMaxWritten = qint64(256) << 20;

    // `maxWritten`: a smaller bound, for the tests.
    explicit CWireLog(qint64 maxWritten = kMaxWritten) : m_maxWritten(maxWritten) {}
    ~CWireLog();

    // Appends to `path`, creating it. False, with the system's reason in `error`, when it
    // cannot be opened for writing.
    bool Open(const QString& path, QString* error);
    bool IsOpen() const { return m_file.isOpen(); }

    // "<time> 发送 <hex>  <what>", e.g. what = "第 2 组的帧".
    void Sent(const ByteArray& bytes, const QString& what);
    // "<time> 接收 <hex>  <what>", one line per stretch of the batch: the acknowledgement's
    // bytes ("应答"; "应答（未完）" while its end has not come yet) or anything else ("噪声").
    void Received(const ByteArray& bytes);
    // The port was opened afresh: a reply begun before it is not continued by what comes next.
    void LineReopened();

private:
    void Line(const char* direction, const std::uint8_t* bytes, std::size_t n, const QString& what);
    // A stretch of noise: shown while the burst is young, counted after.
    void Noise(const std::uint8_t* bytes, std::size_t n);
    // The burst of noise is over: what was only counted gets its line.
    void EndNoise();
    void TellUnshownNoise();
    void Write(const QByteArray& line);

    QFile m_file;
    CAckMatcher m_ack;  // carried from one batch to the next
    qint64 m_maxWritten;
    qint64 m_written = 0;
    qint64 m_noiseSeen = 0;    // bytes of the burst so far
    qint64 m_noiseUntold = 0;  // of them, neither shown nor told yet
};
