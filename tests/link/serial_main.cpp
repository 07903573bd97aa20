// Test entry for the serial control. The binary also plays "another program" for the
// tests that need one: holding a port open, or trying to open one as another user.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/mscomm.h"
#include "tests/support/isolatedtests.h"

namespace {

// --hold-port N: opens COMN, says "held", keeps it until standard input closes.
int HoldPort(int argc, char** argv, int port)
{
    QCoreApplication app(argc, argv);
    CMSComm comm;
    try {
        comm.SetCommPort(static_cast<short>(port));
        comm.SetPortOpen(true);
    } catch (const CommError& e) {
        std::printf("error %s\n", e.what());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

// --open-as UID N: becomes user UID, tries to open COMN, prints "opened" or the error text.
int OpenAs(int argc, char** argv, uid_t uid, int port)
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
        std::printf("cannot become user %u\n", static_cast<unsigned>(uid));
        return 2;
    }
    QCoreApplication app(argc, argv);
    CMSComm comm;
    try {
        comm.SetCommPort(static_cast<short>(port));
        comm.SetPortOpen(true);
        std::printf("opened\n");
    } catch (const CommError& e) {
        std::printf("%s\n", e.what());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--hold-port") == 0)
        return HoldPort(argc, argv, std::atoi(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--open-as") == 0)
        return OpenAs(argc, argv, static_cast<uid_t>(std::atoi(argv[2])), std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    return RunIsolatedTests(argc, argv);
}
