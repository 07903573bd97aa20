// The acknowledgement loop end to end: the drive controller sends a frame through the serial
// control, the virtual car (replying at once) answers over a pseudo-terminal, the reply
// receiver finds the acknowledgement and the next group goes out. One iteration is one whole
// program run of `groups` groups of 12 steps, opening the port as 执行 does.
#include <benchmark/benchmark.h>

#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <string>

#include "link/drivecontroller.h"
#include "script/commandlist.h"

namespace {

QString g_carExe;

void BM_ProgramRunThroughTheVirtualCar(benchmark::State& state)
{
    QProcess car;
    car.start(g_carExe, {"--headless", "--instant"});
    QByteArray out;
    if (!car.waitForStarted() || !QTest::qWaitFor(
                                     [&] {
                                         out += car.readAllStandardOutput();
                                         return out.contains("KORVALA_COM1=") && out.endsWith('\n');
                                     },
                                     5000)) {
        state.SkipWithError("the virtual car did not start");
        return;
    }
    const int at = out.indexOf("KORVALA_COM1=") + 13;
    ::setenv("KORVALA_COM1", out.mid(at, out.indexOf('\n', at) - at).constData(), 1);

    CCommandList::ResetStore();
    CProgramList program;
    CGroupList group;
    CSingleCommand single;
    for (int i = 0; i < 12; ++i) {
        single.Compose(static_cast<std::uint16_t>(1 + i % 10), static_cast<std::uint16_t>(100 + i));
        single.AddToGroup();
    }
    group.Save("bench-group");  // a group goes into the program only once saved
    std::remove("bench-group.grp");
    for (int i = 0; i < state.range(0); ++i)
        group.AddToProgram();

    // The same controller the console and korvala-send drive, on the system's serial ports.
    CDriveController drive(program, group, single);
    drive.SetPort(1);
    bool over = false;
    std::string failure;
    // A plain event loop ended by the run itself: a polling wait would put its own naps
    // between the car's answer and the next frame and measure those instead.
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&drive, &CDriveController::RunEnded, [&] {
        over = true;
        loop.quit();
    });
    QObject::connect(&drive, &CDriveController::Failure, [&](CommError::Reason, const QString& message) {
        failure = message.toStdString();
        state.SkipWithError(failure.c_str());
    });

    for (auto _ : state) {
        over = false;
        guard.start(30000);
        if (drive.Execute() == DriveResult::Sent && !over)
            loop.exec();
        if (!over) {
            state.SkipWithError("the run did not end");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    car.terminate();
    car.waitForFinished();
}
BENCHMARK(BM_ProgramRunThroughTheVirtualCar)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_carExe = QStringLiteral(KORVALA_CAR_EXE);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
