/*
 * Keeps the current application object in g_app, which the constructor sets and the Afx functions
 * read.
 */
#include "winapp.h"

#include <QApplication>

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp()
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    // An object created later has taken over g_app, and its entry must survive this one's end.
    if (g_app == this)
        g_app = nullptr;
}

int CWinApp::Run()
{
    if (!InitInstance())
        return ExitInstance();
    const int code = QApplication::exec();
    ExitInstance();
    return code;
}

CWinApp* AfxGetApp()
{
    return g_app;
}

QWidget* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}
