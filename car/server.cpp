// The car's line: reading what comes in (and waiting for the other side after it hung up),
// handing the bytes to the frame decoder and reporting the noise it skipped. The car's jobs are
// in serverjobs.cpp, its replies in serverreplies.cpp, its route file in serverroute.cpp.
#include "car/server.h"

namespace car {

CarServer::CarServer(std::unique_ptr<Line> line, CarOptions options, QObject* parent)
    : QObject(parent), m_line(std::move(line)), m_options(options), m_planner(options.faults)
{
    m_stepCar = m_options.car;
    m_route.SetErrorBand(profile::ErrorBandOf(m_options.car, {}));
    m_random.seed(m_options.seed);
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] {
        // A step longer than one timer period is waited for in several.
        if (static_cast<double>(m_stepClock.nsecsElapsed()) / 1e6 < m_stepWallMs - 0.5) {
            ArmStepTimer();
            return;
        }
        CompleteStep();
        Run();
    });
    m_routeTimer.setSingleShot(true);
    connect(&m_routeTimer, &QTimer::timeout, this, &CarServer::WriteRouteNow);
    m_clock.start();
    m_outTimer.setSingleShot(true);
    m_outTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_outTimer, &QTimer::timeout, this, &CarServer::PumpOutput);
    if (m_line) {
        m_notifier = std::make_unique<QSocketNotifier>(m_line->Fd(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &CarServer::OnReadable);
        // A hung-up line stays readable; look again a few times a second instead of spinning.
        m_retryTimer.setSingleShot(true);
        m_retryTimer.setInterval(200);
        connect(&m_retryTimer, &QTimer::timeout, this, [this] { m_notifier->setEnabled(true); });
        m_writeNotifier = std::make_unique<QSocketNotifier>(m_line->Fd(), QSocketNotifier::Write);
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &CarServer::FlushLine);
        if (m_line->OpenWatchFd() >= 0) {
            m_openNotifier = std::make_unique<QSocketNotifier>(m_line->OpenWatchFd(), QSocketNotifier::Read);
            connect(m_openNotifier.get(), &QSocketNotifier::activated, this, [this] {
                if (m_line->TakeOpened())
                    LineOpened();
            });
        }
    }
}

CarServer::~CarServer()
{
    // A route write still waiting for its pause would be lost along with the timer.
    FlushRoute();
}

void CarServer::OnReadable()
{
    // An open that came before these bytes ends whatever frame the last session left.
    if (m_line->TakeOpened())
        LineOpened();
    std::vector<std::uint8_t> bytes;
    const Line::ReadResult result = m_line->Read(&bytes);
    // Bytes are handled before the hang-up, as one read may report both. The first bytes after a
    // hang-up count as a new session, so the decoder's partial frame is dropped before they are
    // fed in.
    if (!bytes.empty()) {
        if (m_hungUp) {
            Q_EMIT Warning(QString("线路 %1：又有人使用").arg(QString::fromStdString(m_line->Path())));
            LineOpened();
        }
        m_hungUp = false;
        Receive(bytes);
    }
    // m_hungUp stays set through the retries until bytes arrive, so the warning comes once per
    // hang-up and not every 200 ms.
    if (result == Line::ReadResult::HungUp) {
        if (!m_hungUp)
            Q_EMIT Warning(
                QString("线路 %1：对方没有打开，等待中").arg(QString::fromStdString(m_line->Path())));
        m_hungUp = true;
        m_notifier->setEnabled(false);
        m_retryTimer.start();
    }
}

void CarServer::Receive(const std::vector<std::uint8_t>& bytes)
{
    Receive(bytes, m_clock.elapsed());
}

void CarServer::LineOpened()
{
    // The cut-off frame goes through HandleFrame like a complete one, so it gets a number and
    // shows up in the log.
    std::optional<DecodedFrame> cut = m_decoder.DropPartial();
    ReportNoise();
    if (cut)
        HandleFrame(std::move(*cut));
}

void CarServer::Receive(const std::vector<std::uint8_t>& bytes, std::int64_t nowMs)
{
    for (std::uint8_t b : bytes) {
        std::optional<DecodedFrame> frame = m_decoder.Feed(b, nowMs);
        if (!frame)
            continue;
        // Skipped bytes are reported ahead of the frame that followed them; the call after the
        // loop covers those with no complete frame behind them.
        ReportNoise();
        HandleFrame(std::move(*frame));
    }
    ReportNoise();
}

void CarServer::ReportNoise()
{
    std::vector<std::uint8_t> noise = m_decoder.TakeNoise();
    if (!noise.empty())
        Q_EMIT NoiseSkipped(noise);
}

}  // namespace car
