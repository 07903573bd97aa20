// One way of reading a command line for the four programs (korvala, korvala-send,
// korvala-text, korvala-car): the words of argv against a table of options, in order, each an
// option with its value, an operand, or what is wrong with it. Plain C++ bytes, so that a
// file or device name that is not UTF-8 reaches the program as it was typed; each program
// says the problems in its own words and keeps its own exit statuses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

// An option a program takes: its names without dashes ("h", "help") and whether a value
// follows it (`--log FILE` or `--log=FILE`).
struct Option {
    std::vector<std::string> names;
    bool takesValue = false;
};

// How options are spelled.
enum class Spelling {
    // A one-letter name after one dash (-h), a longer one after two (--help, --port=COM2);
    // "--" is a word like any other. korvala-send and korvala-text.
    Strict,
    // As Qt's own options are spelled (-platform offscreen): any name after one dash or two,
    // and a lone "--" makes every word after it an operand. The console and korvala-car, whose
    // Qt options pass through to Qt.
    QtStyle,
};

// One word of the command line as read (an option and its value count as one).
struct Word {
    enum Kind {
        Option,           // option: the table's index; text: its value, if it takes one
        Operand,          // text: the word
        Unknown,          // no option of the table; text: as typed up to any '='; name: without dashes
        MissingValue,     // option: its index; text: as typed; nothing followed it
        UnexpectedValue,  // option: its index; text: as typed up to its '='; it takes no value
    };
    Kind kind = Operand;
    int option = -1;
    std::string text;
    std::string name;
};

// The words of `args` (argv without the program's name) in order. The value of an option is
// the next word whatever it looks like (`--log --help` logs to "--help").
std::vector<Word> Read(const std::vector<std::string>& args, const std::vector<Option>& options,
                       Spelling spelling);

// argv[1..argc) as the bytes they are.
std::vector<std::string> Arguments(int argc, const char* const* argv);

// The whole command line at once, for a program that looks at it after reading all of it
// (the console and korvala-car): what was set, the last value given, the operands, and the
// problem to report.
class Reading {
public:
    Reading(const std::vector<std::string>& args, std::vector<Option> options, Spelling spelling);

    bool IsSet(std::string_view name) const;
    // The value given last, or empty.
    std::string Value(std::string_view name) const;
    const std::vector<std::string>& Operands() const { return m_operands; }
    // The problem to report, or null: the first unknown option when there is one (it is what
    // the user most likely mistyped), else the last other problem.
    const Word* Problem() const { return m_problem < 0 ? nullptr : &m_words[m_problem]; }

private:
    int IndexOf(std::string_view name) const;

    std::vector<Option> m_options;
    std::vector<Word> m_words;
    std::vector<std::string> m_operands;
    int m_problem = -1;  // an index into m_words
};

}  // namespace cmdline
