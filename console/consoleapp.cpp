#include "consoleapp.h"

#include <QFile>
#include <QTimer>

#include <signal.h>

#include "consoledlg.h"
#include "link/lastword.h"
#include "link/stopsignals.h"

namespace {

// How long a signal that ends the console waits for the abort frame to leave the port.
constexpr int kSignalDrainMs = 200;

}  // namespace

bool CConsoleApp::InitInstance()
{
    CConsoleDlg dialog;
    dialog.m_drive.SetLog(m_pWireLog);
    // A reader of the --log pipe that went away is the log's error, said once, not the end
    // of the console with the car still driving.
    ::signal(SIGPIPE, SIG_IGN);
    // Ended without the event loop (the X connection lost: Qt calls exit from inside it), the
    // car still gets the abort frame while it may be carrying anything out.
    lastword::SayAtExit();
    // Ended from outside (a logout, a closed terminal, Ctrl+C or Ctrl+\ in the terminal that
    // started it): the car stops, and nobody is asked.
    CStopSignals stop({SIGTERM, SIGHUP, SIGINT, SIGQUIT});
    QObject::connect(&stop, &CStopSignals::Caught, &dialog, [&dialog](int signal) {
        // The class's cars first, each on its own thread, then the console's own.
        if (fleet::CFleet* cars = dialog.Fleet())
            cars->StopAll();
        dialog.m_drive.StopForExit(kSignalDrainMs);
        if (fleet::CFleet* cars = dialog.Fleet())
            cars->StopForExit(fleet::CFleet::kExitDeadlineMs);
        CStopSignals::DieBy(signal);
    });
    m_pMainWnd = &dialog;
    // Once the console's loop runs, so that the class's window opens beside it; a roster that
    // cannot be read is said there.
    if (!m_rosterFile.empty())
        QTimer::singleShot(0, &dialog, [&dialog, file = QFile::decodeName(m_rosterFile.c_str())] {
            dialog.OpenRoster(file);
        });
    dialog.DoModal();  // how it ended changes nothing
    m_pMainWnd = nullptr;
    return false;
}
