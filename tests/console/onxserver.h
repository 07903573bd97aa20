// The console's tests on a private X server (Xvfb, started by onxserver_main.cpp for the whole
// run), with real key events through XTEST and the server's own auto-repeat.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/xkeys.h"

// The private server's display (":N"), empty when it did not start.
extern std::string g_display;

// A test on the private server, keys through XTEST, its auto-repeat as desktops have it:
// 660 ms, then 25 repeats a second. Skipped without a server.
template <class Test>
class OnXServer : public Test {
protected:
    void SetUp() override
    {
        if (g_display.empty())
            GTEST_SKIP() << "no private X server (Xvfb, package xvfb)";
        ASSERT_TRUE(m_keys.Open(g_display));
        ASSERT_TRUE(m_keys.SetAutoRepeat(660, 40));
    }
    // Whether a derived SetUp may go on.
    bool Ready() const { return !this->IsSkipped() && !this->HasFatalFailure(); }

    CXKeys m_keys;
};
