// The drive tests' main: a Qt event loop for what the drive controller tells from it, apart
// from the user's settings and ports.
#include <QCoreApplication>

#include "tests/support/isolatedtests.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RunIsolatedTests(argc, argv);
}
