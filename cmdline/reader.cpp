/*
 * Splits a command line into words and matches them against a table of options. Read goes through
 * the arguments once, left to right, and gives each word a kind, so errors come back as words
 * rather than stopping the reading. Reading keeps that list, picks out the operands and one
 * problem, and answers questions about options by table index, so an option's names are
 * interchangeable.
 */
#include "cmdline/reader.h"

#include <algorithm>

namespace cmdline {

namespace {

// Names are compared exactly, and the first option that has the name wins; -1 means none does.
int Find(const std::vector<Option>& options, std::string_view name)
{
    for (std::size_t i = 0; i < options.size(); ++i)
        if (std::find(options[i].names.begin(), options[i].names.end(), name) != options[i].names.end())
            return static_cast<int>(i);
    return -1;
}

}  // namespace

std::vector<Word> Read(const std::vector<std::string>& args, const std::vector<Option>& options,
                       Spelling spelling)
{
    std::vector<Word> words;
    bool operandsOnly = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        Word word;
        if (operandsOnly || arg.size() < 2 || arg[0] != '-') {
            word.text = arg;  // a lone "-" is an operand too: standard input, by custom
            words.push_back(std::move(word));
            continue;
        }
        if (arg == "--" && spelling == Spelling::QtStyle) {
            operandsOnly = true;
            continue;
        }
        // For "--port=COM2" dashes is 2, equals 6, typed "--port", name "port" and the value
        // "COM2". Without '=' equals is npos, and substr takes the whole word.
        const std::size_t dashes = arg[1] == '-' ? 2 : 1;
        const std::size_t equals = arg.find('=');
        const std::string typed = arg.substr(0, equals);
        word.name = typed.substr(dashes);
        // Strictly, one dash goes with one letter, two with a longer name, and a one-letter
        // option takes no "=VALUE".
        const bool spelledRight =
            spelling == Spelling::QtStyle ||
            (dashes == 1 ? word.name.size() == 1 && equals == std::string::npos : word.name.size() > 1);
        // A strict "--" ends up here with an empty name and so becomes Unknown.
        word.option = spelledRight ? Find(options, word.name) : -1;
        if (word.option < 0) {
            word.kind = Word::Unknown;
            word.text = typed;
        } else if (!options[static_cast<std::size_t>(word.option)].takesValue) {
            word.kind = equals == std::string::npos ? Word::Option : Word::UnexpectedValue;
            word.text = equals == std::string::npos ? std::string() : typed;
        } else if (equals != std::string::npos) {
            word.kind = Word::Option;
            word.text = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            word.kind = Word::Option;
            // Advancing i consumes the value, so the loop does not read it again as a word.
            word.text = args[++i];
        } else {
            word.kind = Word::MissingValue;
            word.text = arg;
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::vector<std::string> Arguments(int argc, const char* const* argv)
{
    // argc may be 0, where argv + 1 would lie past the end of the range.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

Reading::Reading(const std::vector<std::string>& args, std::vector<Option> options, Spelling spelling)
    : m_options(std::move(options)), m_words(Read(args, m_options, spelling))
{
    for (std::size_t i = 0; i < m_words.size(); ++i) {
        const Word& word = m_words[i];
        // Once an unknown option is held, nothing replaces it. In "--log=x --bad --port", a later
        // missing value for port leaves the problem at "--bad".
        const bool unknownFound = m_problem >= 0 && m_words[m_problem].kind == Word::Unknown;
        if (word.kind == Word::Operand)
            m_operands.push_back(word.text);
        else if (word.kind != Word::Option && !unknownFound)
            m_problem = static_cast<int>(i);
    }
}

int Reading::IndexOf(std::string_view name) const
{
    return Find(m_options, name);
}

bool Reading::IsSet(std::string_view name) const
{
    // A name not in the table gives -1, which no word of kind Option carries, so the answer is
    // false.
    const int index = IndexOf(name);
    return std::any_of(m_words.begin(), m_words.end(),
                       [&](const Word& w) { return w.kind == Word::Option && w.option == index; });
}

std::string Reading::Value(std::string_view name) const
{
    const int index = IndexOf(name);
    for (auto w = m_words.rbegin(); w != m_words.rend(); ++w)
        if (w->kind == Word::Option && w->option == index)
            return w->text;
    return {};
}

}  // namespace cmdline
