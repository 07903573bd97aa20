// The command-line reader of the four programs: how each spelling splits words into options,
// values and operands, and what it says is wrong, word by word.
#include "cmdline/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cmdline::Spelling;
using cmdline::Word;

// -h/--help and --check take nothing; -o/--output and --log a value.
const std::vector<cmdline::Option> kOptions = {
    {{"h", "help"}}, {{"check"}}, {{"o", "output"}, true}, {{"log"}, true}};
constexpr int kHelp = 0, kCheck = 1, kOutput = 2, kLog = 3;

// One word as the test writes it: "O<index>=<value>", "A<operand>", "U<typed>|<name>",
// "M<typed>", "X<typed>".
std::string Shown(const Word& w)
{
    // No default, so a kind outside these five falls through to the "?" below, which matches no
    // expected text and fails the comparison.
    switch (w.kind) {
    case Word::Option:
        // The number is the option's place in kOptions, so either name of an option gives the same
        // text: "-o a.rmc" and "--output=a.rmc" both become "O2=a.rmc". A flag has no text and
        // ends in a bare =, as in "O0=".
        return "O" + std::to_string(w.option) + "=" + w.text;
    case Word::Operand:
        return "A" + w.text;
    case Word::Unknown:
        // The name is the typed word less at most two dashes: "---x" gives "U---x|-x", and a lone
        // "--" leaves nothing after the bar.
        return "U" + w.text + "|" + w.name;
    case Word::MissingValue:
        return "M" + w.text;
    case Word::UnexpectedValue:
        return "X" + w.text;
    }
    return "?";
}

// Turns a whole reading into a list of strings, so one comparison covers the kind, the text and
// the order of its words.
std::vector<std::string> Shown(const std::vector<std::string>& args, Spelling spelling)
{
    std::vector<std::string> out;
    for (const Word& w : cmdline::Read(args, kOptions, spelling))
        out.push_back(Shown(w));
    return out;
}

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> strict;  // as korvala-send and korvala-text read it
    std::vector<std::string> qt;      // as the console and korvala-car read it
};

// The two columns part where an unknown option changes what follows. Strictly, "-log" is unknown
// and takes no value, so "f" after it is an operand; in Qt's style "f" is its value. A lone "--"
// is an unknown word strictly and "-h" after it still counts; in Qt's style it vanishes and makes
// every later word an operand.
const Case kCases[] = {
    {"both names of a flag", {"-h", "--help"}, {"O0=", "O0="}, {"O0=", "O0="}},
    {"a value after a space, after =, and empty",
     {"-o", "a.rmc", "--output=b.grp", "--log="},
     {"O2=a.rmc", "O2=b.grp", "O3="},
     {"O2=a.rmc", "O2=b.grp", "O3="}},
    {"the value is the next word, whatever it looks like", {"--log", "--help"}, {"O3=--help"}, {"O3=--help"}},
    {"only the first = splits", {"--log=a=b"}, {"O3=a=b"}, {"O3=a=b"}},
    {"a missing value at the end", {"x.txt", "-o"}, {"Ax.txt", "M-o"}, {"Ax.txt", "M-o"}},
    {"a value for a flag", {"--check=1"}, {"X--check"}, {"X--check"}},
    {"a lone dash is standard input", {"-", "x"}, {"A-", "Ax"}, {"A-", "Ax"}},
    {"an unknown option, named as typed and without its dashes",
     {"--frob=2", "-x"},
     {"U--frob|frob", "U-x|x"},
     {"U--frob|frob", "U-x|x"}},
    // Strictly one dash goes with one letter and two with more; Qt reads either for any name.
    {"one dash and a long name",
     {"-check", "-log", "f"},
     {"U-check|check", "U-log|log", "Af"},
     {"O1=", "O3=f"}},
    {"two dashes and one letter", {"--h"}, {"U--h|h"}, {"O0="}},
    {"a one-letter option with =", {"-o=x"}, {"U-o|o"}, {"O2=x"}},
    {"letters run together", {"-ho"}, {"U-ho|ho"}, {"U-ho|ho"}},
    {"a lone -- ", {"--", "-h", "x"}, {"U--|", "O0=", "Ax"}, {"A-h", "Ax"}},
    {"three dashes", {"---x"}, {"U---x|-x"}, {"U---x|-x"}},
    {"an empty word is an operand", {""}, {"A"}, {"A"}},
};

TEST(CommandLineReader, ReadsEachSpellingWordByWord)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(Shown(c.args, Spelling::Strict), c.strict) << c.what;
        EXPECT_EQ(Shown(c.args, Spelling::QtStyle), c.qt) << c.what;
    }
}

TEST(CommandLineReader, BytesThatAreNotUtf8PassThrough)
{
    const std::vector<std::string> args = {"--output=\xB2\xE2.grp", "\xFF"};
    // Neither B2 as a first byte nor FF anywhere is valid UTF-8. The word is still split at its =,
    // and the bytes come out unchanged rather than replaced.
    EXPECT_EQ(Shown(args, Spelling::Strict), (std::vector<std::string>{"O2=\xB2\xE2.grp", "A\xFF"}));
}

TEST(CommandLineReader, ArgumentsLeaveOutTheProgramsName)
{
    const char* const argv[] = {"korvala-text", "-o", "a.grp"};
    EXPECT_EQ(cmdline::Arguments(3, argv), (std::vector<std::string>{"-o", "a.grp"}));
    // The count decides, not the array: with a count of 1 only the program's name is there, though
    // argv holds more.
    EXPECT_TRUE(cmdline::Arguments(1, argv).empty());
}

TEST(CommandLineReading, TheLastValueCountsAndOperandsKeepTheirOrder)
{
    // "one" is taken as the value of --log, so it is missing from the operands even though "two"
    // later replaces it.
    const cmdline::Reading reading({"b", "--log", "one", "a", "--log=two", "--check"}, kOptions,
                                   Spelling::QtStyle);
    EXPECT_EQ(reading.Problem(), nullptr);
    EXPECT_TRUE(reading.IsSet("check"));
    EXPECT_TRUE(reading.IsSet("log"));
    EXPECT_FALSE(reading.IsSet("help"));
    EXPECT_FALSE(reading.IsSet("h"));
    EXPECT_EQ(reading.Value("log"), "two");
    // An option that was not given reads as empty text; IsSet is what tells whether it was there.
    EXPECT_EQ(reading.Value("output"), "");
    EXPECT_EQ(reading.Operands(), (std::vector<std::string>{"b", "a"}));
}

TEST(CommandLineReading, SaysTheFirstUnknownOptionElseTheLastOtherProblem)
{
    struct ProblemCase {
        std::vector<std::string> args;
        std::string said;
    };
    // The rows show the precedence: "--bogus" wins over an earlier "--help=1" and over a later
    // "--log" without its value, while of "--help=1" and "--check=2" the later one is said.
    for (const ProblemCase& c : {
             ProblemCase{{"--help=1", "--bogus", "--frob"}, "U--bogus|bogus"},
             ProblemCase{{"--help=1", "--check=2"}, "X--check"},
             ProblemCase{{"--check=2", "--log"}, "M--log"},
             ProblemCase{{"--bogus", "--log"}, "U--bogus|bogus"},
         }) {
        const cmdline::Reading reading(c.args, kOptions, Spelling::QtStyle);
        // Problem is null when nothing is wrong, so this has to stop the test before the pointer
        // is followed.
        ASSERT_NE(reading.Problem(), nullptr) << c.said;
        EXPECT_EQ(Shown(*reading.Problem()), c.said);
    }
    // A reading keeps its problem when copied.
    const cmdline::Reading original({"-x"}, kOptions, Spelling::QtStyle);
    const cmdline::Reading copy = original;
    ASSERT_NE(copy.Problem(), nullptr);
    EXPECT_EQ(Shown(*copy.Problem()), "U-x|x");
}

}  // namespace
