// The application: builds the console window and runs it until the operator closes it.
#pragma once

#include <QString>

#include "winapp.h"

class CWireLog;

class CConsoleApp : public CWinApp {
public:
    // Runs the console modally; always false, so the program ends when the window closes.
    bool InitInstance() override;

    // korvala --log FILE: every frame the console sends and every byte it receives. Not owned.
    CWireLog* m_pWireLog = nullptr;
    // korvala --roster FILE (absolute): the 车队 window opens with it once the console shows.
    QString m_rosterFile;
};
