// The application object: one per process, it runs InitInstance and knows the main window.
#pragma once

#include <QWidget>

class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Runs the application; false from InitInstance ends it without an event loop of its own.
    // Needs the QApplication to exist.
    int Run();

    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return 0; }

    // The window that owns dialogs opened without a parent.
    QWidget* m_pMainWnd = nullptr;
};

// The application object, null when there is none.
CWinApp* AfxGetApp();
// The application's main window, null when there is none.
QWidget* AfxGetMainWnd();
