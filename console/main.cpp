// The console program: one application object, one window.
#include <QApplication>

#include "consoleapp.h"

namespace {
CConsoleApp theApp;
}

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvala"));
    return theApp.Run();
}
