/*
 * Runs the virtual car as a headless child process and turns its standard output into a log of
 * lines for tests to search. Start launches it and waits for its first port's device; queries then
 * go through Read, which moves finished lines from m_pending to m_lines. Stop and Kill both finish
 * in Ended, which collects the remaining output.
 */
#include "tests/support/virtualcar.h"

#include <QtCore/qtestsupport_core.h>

#include <utility>

VirtualCar::~VirtualCar()
{
    if (m_process.state() != QProcess::NotRunning)
        Kill();
}

QString VirtualCar::Start(const QStringList& args, int ms)
{
    // Each start is a car of its own: nothing of an earlier one's log.
    m_device.clear();
    m_pending.clear();
    m_lines.clear();
    m_process.start(m_exe, QStringList{"--headless"} + args);
    if (!m_process.waitForStarted(ms))
        return {};
    const std::string key = "KORVALA_COM1=";
    const std::string line = WaitFor(key, ms);
    if (line.empty())
        return {};
    m_device = QString::fromLocal8Bit(QByteArray::fromStdString(line.substr(line.find(key) + key.size())));
    return m_device;
}

void VirtualCar::Read()
{
    m_pending += m_process.readAllStandardOutput().toStdString();
    // Only finished lines move on: "ab\ncd" logs "ab" and keeps "cd" until its newline comes.
    for (std::size_t nl; (nl = m_pending.find('\n')) != std::string::npos;) {
        m_lines.push_back(m_pending.substr(0, nl));
        m_pending.erase(0, nl + 1);
    }
}

std::string VirtualCar::WaitFor(const std::string& text, int ms)
{
    std::string found;
    // Searches the log from its start, so a line printed before the call matches at once.
    const auto seen = [&] {
        Read();
        for (const std::string& line : m_lines)
            if (line.find(text) != std::string::npos) {
                found = line;
                return true;
            }
        return false;
    };
    (void)QTest::qWaitFor([&] { return seen() || m_process.state() == QProcess::NotRunning; }, ms);
    if (found.empty())
        (void)seen();  // what it printed before it ended
    return found;
}

const std::vector<std::string>& VirtualCar::Lines()
{
    Read();
    return m_lines;
}

std::string VirtualCar::Log()
{
    std::string all;
    for (const std::string& line : Lines())
        all += line + "\n";
    return all;
}

QString VirtualCar::DeviceOf(int n, int ms)
{
    const std::string key = "KORVALA_COM" + std::to_string(n) + "=";
    const std::string line = WaitFor(key, ms);
    // The key must open the line; an empty result from a timeout fails here too.
    if (line.rfind(key, 0) != 0)
        return {};
    return QString::fromLocal8Bit(QByteArray::fromStdString(line.substr(key.size())));
}

QStringList VirtualCar::Frames(const QString& prefix)
{
    QStringList frames;
    for (const std::string& text : Lines()) {
        const QString line = QString::fromStdString(text);
        // With prefix "X", "X帧 1：AA BB | ok" gives "AA BB"; cutting the prefix first keeps a "："
        // inside it from counting.
        if (line.startsWith(prefix + QStringLiteral("帧 ")))
            frames << line.mid(prefix.size())
                          .section(QStringLiteral("："), 1)
                          .section(QLatin1String(" |"), 0, 0);
    }
    return frames;
}

void VirtualCar::Stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // Ten seconds to end on request, then it is killed.
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    Ended();
}

void VirtualCar::Ended()
{
    Read();
    // The exchange empties m_pending, so a second call does not log the fragment twice.
    if (!m_pending.empty())
        m_lines.push_back(std::exchange(m_pending, {}));  // its last line, cut short
}

void VirtualCar::Kill()
{
    m_process.kill();
    m_process.waitForFinished(5000);
    Ended();
}
