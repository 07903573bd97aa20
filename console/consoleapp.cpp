#include "consoleapp.h"

#include "consoledlg.h"

bool CConsoleApp::InitInstance()
{
    CConsoleDlg dialog;
    dialog.m_drive.SetLog(m_pWireLog);
    m_pMainWnd = &dialog;
    dialog.DoModal();  // how it ended changes nothing
    m_pMainWnd = nullptr;
    return false;
}
