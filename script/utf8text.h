// Texts that people write in an editor and the programs read (programs as text, car
// profiles): whether the bytes are UTF-8 at all, told before any line is read, and columns
// counted in characters, so that an error points where the editor shows the cursor.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A place in a text and what is wrong there; line and column are 1-based, the column in
// characters (UTF-8 sequences).
struct TextPlace {
    int line = 0;
    int column = 0;
    std::string what;
};

// `text` without a leading UTF-8 byte-order mark.
std::string_view WithoutByteOrderMark(std::string_view text);

// Where `text` (after any byte-order mark) is no UTF-8 text: UTF-16 (by its byte-order mark),
// its first NUL (a binary file), or else the first byte that is no UTF-8, said as GBK when the
// text reads as GBK. Nothing when every byte is well-formed UTF-8.
std::optional<TextPlace> Utf8TextProblem(std::string_view text);

// The 1-based column, in characters, of byte `at` of `line`.
int CharacterColumn(std::string_view line, std::size_t at);

// One line of such a text, read from left to right: blanks are spaces, tabs and the ideographic
// space (U+3000, which a Chinese input method types), and `#` starts a comment to the end.
class TextLine {
public:
    explicit TextLine(std::string_view line) : m_line(line) {}

    std::size_t Pos() const { return m_pos; }
    void Seek(std::size_t to) { m_pos = to; }
    // At the end of the line or at a comment.
    bool AtEnd() const { return m_pos >= m_line.size() || m_line[m_pos] == '#'; }
    std::string_view Rest() const { return m_line.substr(m_pos); }

    // Length of the blank at `at`, 0 when there is none.
    std::size_t BlankAt(std::size_t at) const;
    // Skips blanks; whether there were any.
    bool SkipBlanks();
    // The word up to a blank, a `#` or the end, taken.
    std::string_view Word();
    // The same word, left where it is.
    std::string_view PeekWord() const;

protected:
    std::string_view m_line;
    std::size_t m_pos = 0;
};

inline constexpr char kIdeographicSpace[] = "\xE3\x80\x80";  // U+3000

// `text` without blanks at its end.
std::string_view TrimBlanksAtEnd(std::string_view text);

// Whether `text` has a full-width digit (０ to ９), as a Chinese input method types them where a
// number is wanted.
bool HasFullWidthDigit(std::string_view text);
