// Test entry for the fleet: a Qt application for the queued calls, apart from the user's
// machine.
#include <QCoreApplication>

#include "tests/support/isolatedtests.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RunIsolatedTests(argc, argv);
}
