#include "wirelog.h"

#include <QDateTime>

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

bool CWireLog::Open(const QString& path, QString* error)
{
    m_file.setFileName(path);
    if (m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    if (error)
        *error = QString::fromStdString(SystemReasonOf(m_file.errorString().toStdString()));
    return false;
}

void CWireLog::Line(const char* direction, const std::uint8_t* bytes, std::size_t n, const QString& what)
{
    if (!m_file.isOpen())
        return;
    QByteArray line =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    line += ' ';
    line += direction;
    line += ' ';
    line += QByteArray::fromStdString(HexBytes(bytes, n));
    line += "  ";
    line += what.toUtf8();
    line += '\n';
    m_file.write(line);
    // A run may end by a signal or a crash; what was logged so far must be on disk.
    m_file.flush();
}

void CWireLog::Sent(const ByteArray& bytes, const QString& what)
{
    Line("发送", bytes.data(), bytes.size(), what);
}

void CWireLog::Received(const ByteArray& bytes)
{
    // Each byte's kind; a prefix of AA 55 02 that breaks off inside the batch is noise after all.
    std::vector<Kind> kinds(bytes.size(), Kind::Noise);
    std::vector<std::size_t> pending;  // this batch's bytes of the prefix matched so far
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int before = m_ack.Matched();
        const bool follows = m_ack.Push(bytes[i]);
        const int now = m_ack.Matched();
        if (follows && now == 0) {
            kinds[i] = Kind::Ack;  // the byte that follows the acknowledgement is part of the reply
            continue;
        }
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
        if (i == bytes.size() || kinds[i] != kinds[start]) {
            Line("接收", bytes.data() + start, i - start, KindText(kinds[start]));
            start = i;
        }
    }
}
