// The drive tests' main: a Qt event loop for what the drive controller tells from it, and
// neither the user's saved serial settings nor the machine's own ports.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

#include "link/portlister.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    SetPortLister(std::make_shared<CListedPorts>());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
