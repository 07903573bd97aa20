// The console's window tests run on the offscreen platform, inside one QApplication.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "link/portlister.h"
#include "link/portmap.h"

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Neither the user's saved serial settings nor the machine's own ports reach the tests.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    SetPortLister(std::make_shared<CListedPorts>());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
