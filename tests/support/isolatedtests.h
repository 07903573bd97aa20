// The tests of the link and the drive run apart from the user's machine: neither the user's
// saved serial settings nor the machine's own serial ports reach them. Call from main once the
// Qt application object exists.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

#include "link/portlister.h"

inline int RunIsolatedTests(int& argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    SetPortLister(std::make_shared<CListedPorts>());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
