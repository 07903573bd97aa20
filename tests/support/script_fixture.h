// The script model as every folder's tests start from it: a fresh store with the window's
// list objects, and GBK written independently of the code under test.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "script/commandlist.h"

// UTF-8 -> code page 936, independent of the code under test.
inline std::string Gbk(const std::string& utf8)
{
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no CP936 converter");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        throw std::runtime_error("not representable in CP936: " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

// A process-fresh store: all zero, then the window's three list objects in its order.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CCommandList::ResetStore();
        program = std::make_unique<CProgramList>();
        group = std::make_unique<CGroupList>();
        single = std::make_unique<CSingleCommand>();
    }

    ScriptStore& store() { return g_scriptStore; }

    // Composes a command and inserts it into the working group.
    std::string AddCommand(std::uint16_t code, std::uint16_t ms)
    {
        single->Compose(code, ms);
        return single->AddToGroup();
    }

    std::unique_ptr<CProgramList> program;
    std::unique_ptr<CGroupList> group;
    std::unique_ptr<CSingleCommand> single;
};

// ScriptTest in a fresh folder of its own, the current folder while the test runs.
class ScriptFolderTest : public ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        namespace fs = std::filesystem;
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("korvala-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        namespace fs = std::filesystem;
        fs::current_path(old_);
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    std::filesystem::path old_, dir_;
};
