// Tables of texts a reader of people's text files (car profiles, rosters) refuses: the text,
// where the error is (line, column in characters) and a part of what it says.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

struct Refused {
    const char* name;
    std::string text;
    int line;
    int column;
    const char* says;
};
inline void PrintTo(const Refused& c, std::ostream* os)
{
    *os << c.name;
}

// That `read` (a reader's result: what it read, or its Error) is the refusal `c` describes.
template <class Error, class Read>
void ExpectRefused(const Refused& c, const Read& read)
{
    ASSERT_TRUE(std::holds_alternative<Error>(read)) << c.text;
    const auto& error = std::get<Error>(read);
    EXPECT_EQ(error.line, c.line) << error.message;
    EXPECT_EQ(error.column, c.column) << error.message;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
}
