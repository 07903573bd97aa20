#include "consoleapp.h"

#include <signal.h>

#include "consoledlg.h"
#include "link/stopsignals.h"

namespace {

// How long a signal that ends the console waits for the abort frame to leave the port.
constexpr int kSignalDrainMs = 200;

}  // namespace

bool CConsoleApp::InitInstance()
{
    CConsoleDlg dialog;
    dialog.m_drive.SetLog(m_pWireLog);
    // Ended from outside (a logout, a closed terminal, Ctrl+C or Ctrl+\ in the terminal that
    // started it): the car stops, and nobody is asked.
    CStopSignals stop({SIGTERM, SIGHUP, SIGINT, SIGQUIT});
    QObject::connect(&stop, &CStopSignals::Caught, &dialog, [&dialog](int signal) {
        dialog.m_drive.StopForExit(kSignalDrainMs);
        CStopSignals::DieBy(signal);
    });
    m_pMainWnd = &dialog;
    dialog.DoModal();  // how it ended changes nothing
    m_pMainWnd = nullptr;
    return false;
}
