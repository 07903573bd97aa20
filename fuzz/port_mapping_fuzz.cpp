// The port mapping: whatever the environment, the saved assignments and the ports found hold,
// each COM number names exactly one device and says why, the environment and saved
// assignments win in that order, automatic numbering hands out only ports that were found,
// each once, and the fallback is /dev/ttyS(n-1).
//
// Input: lines "E<n><text>" (KORVALA_COMn), "S<n><text>" (a saved assignment) and
// "F<device>|<by-id>|<driver>" (a port found).
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "link/portmap.h"
#include "link/porttexts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    PortTable environment, saved;
    std::vector<SerialPortInfo> found;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.size() >= 2 && (line[0] == QLatin1Char('E') || line[0] == QLatin1Char('S'))) {
            const int n = line[1].digitValue();
            (line[0] == QLatin1Char('E') ? environment : saved)[n] = line.mid(2);
        } else if (line.startsWith(QLatin1Char('F'))) {
            const QStringList parts = line.mid(1).split(QLatin1Char('|'));
            SerialPortInfo port;
            port.device = parts.value(0);
            port.byId = parts.value(1);
            port.driver = parts.value(2);
            // The system lists each device once.
            if (std::none_of(found.begin(), found.end(),
                             [&](const SerialPortInfo& p) { return p.device == port.device; }))
                found.push_back(port);
        }
    }

    const PortMap map = MapPorts(environment, saved, found);
    QSet<QString> foundDevices;
    for (const SerialPortInfo& p : found)
        foundDevices.insert(p.device);
    QSet<QString> automatic;
    for (int n = kFirstPort; n <= kLastPort; ++n) {
        const PortMapping& m = map[n - kFirstPort];
        FUZZ_CHECK(m.port == n);
        const QString env = environment.count(n) ? environment.at(n) : QString();
        const QString kept = saved.count(n) ? saved.at(n) : QString();
        if (!env.isEmpty()) {
            FUZZ_CHECK(m.source == PortSource::Environment);
            FUZZ_CHECK(m.device == env);
        } else if (!kept.isEmpty()) {
            FUZZ_CHECK(m.source == PortSource::Saved);
            FUZZ_CHECK(!m.device.isEmpty());
        } else if (m.source == PortSource::Automatic) {
            FUZZ_CHECK(foundDevices.contains(m.device));
            FUZZ_CHECK(!automatic.contains(m.device));
            automatic.insert(m.device);
        } else {
            FUZZ_CHECK(m.source == PortSource::Fallback);
            FUZZ_CHECK(m.device == QStringLiteral("/dev/ttyS%1").arg(n - 1));
        }
    }
    FUZZ_CHECK(PortListing(map).size() == kLastPort - kFirstPort + 1);
    return 0;
}
