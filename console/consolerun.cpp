// Driving the car from the console: tests, runs, abort, repeat, the interface test and
// the choice of port. They reach the car through the serial control and arrive with it;
// until then the buttons are in place and do nothing.
#include "consoledlg.h"

void CConsoleDlg::OnTestCommand() {}
void CConsoleDlg::OnTestGroup() {}
void CConsoleDlg::OnExecute() {}
void CConsoleDlg::OnAbort() {}
void CConsoleDlg::OnRepeat() {}
void CConsoleDlg::OnInterfaceTest() {}
void CConsoleDlg::OnSelectPort() {}
