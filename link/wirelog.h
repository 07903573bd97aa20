// The wire log: every frame sent and every byte received, one timestamped line each, in
// hex, with what it was. The console (korvala --log FILE) and korvala-send write it alike.
#pragma once

#include <QFile>
#include <QString>

#include "frame.h"
#include "script/records.h"

class CWireLog {
public:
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
    void LineReopened() { m_ack.Reset(); }

private:
    void Line(const char* direction, const std::uint8_t* bytes, std::size_t n, const QString& what);

    QFile m_file;
    CAckMatcher m_ack;  // carried from one batch to the next
};
