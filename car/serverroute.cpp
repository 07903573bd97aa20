// The car's route file: rewritten as the car drives, spaced so that drawing a long route never
// takes more than a quarter of the car's time, and flushed at the end.
#include "car/server.h"

#include <algorithm>

#include "route/routefile.h"

namespace car {

std::int64_t CarServer::RouteWritePauseMs(std::int64_t writeMs)
{
    return std::max<std::int64_t>(kRouteIntervalMs, 3 * writeMs);
}

void CarServer::WriteRoute()
{
    if (m_options.routeFile.empty())
        return;
    m_routeBehind = true;
    if (m_routeTimer.isActive())
        return;
    // A long route takes a while to draw: a few times a second is enough to follow it.
    const std::int64_t since = m_sinceRouteWrite.isValid() ? m_sinceRouteWrite.elapsed() : m_routePauseMs;
    if (since >= m_routePauseMs)
        WriteRouteNow();
    else
        m_routeTimer.start(static_cast<int>(m_routePauseMs - since));
}

void CarServer::WriteRouteNow()
{
    if (!m_routeBehind)
        return;
    m_routeBehind = false;
    ++m_routeWrites;
    QElapsedTimer writing;
    writing.start();
    std::string error;
    if (!route::WriteRouteFile(m_route, "korvala-car", m_options.routeFile, &error)) {
        m_routeFailed = true;
        m_routeError = error;
        Q_EMIT Warning(QString::fromStdString(error));
    }
    m_routePauseMs = RouteWritePauseMs(writing.elapsed());
    m_sinceRouteWrite.start();
}

bool CarServer::FlushRoute()
{
    m_routeTimer.stop();
    WriteRouteNow();
    return !m_routeFailed;
}

}  // namespace car
