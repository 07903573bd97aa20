// The application: builds the console window and runs it until the operator closes it.
#pragma once

#include <string>

#include "winapp.h"

class CWireLog;

class CConsoleApp : public CWinApp {
public:
    // Runs the console modally; always false, so the program ends when the window closes.
    bool InitInstance() override;

    // korvala --log FILE: every frame the console sends and every byte it receives. Not owned.
    CWireLog* m_pWireLog = nullptr;
    // korvala --roster FILE (file system bytes): the class of cars the 车队 window opens with;
    // empty when none was given. Kept as given: the window reads it, and says what is wrong.
    std::string m_rosterFile;
};
