// Texts that people write in an editor and the programs read (programs as text, car
// profiles): whether the bytes are UTF-8 at all, told before any line is read, and columns
// counted in characters, so that an error points where the editor shows the cursor.
#pragma once

#include <cstddef>
#include <functional>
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
    // Takes `word` when the text at the position starts with it.
    bool Take(std::string_view word);
    // Takes `word` when it stands whole at the position (a blank, `#`, the end or, with
    // `digitMayFollow`, a digit after it).
    bool TakeWhole(std::string_view word, bool digitMayFollow = false);

protected:
    std::string_view m_line;
    std::size_t m_pos = 0;
};

inline constexpr char kIdeographicSpace[] = "\xE3\x80\x80";  // U+3000

// What a reader of such a text throws where a line is wrong: the byte of the line and what is
// wrong there (UTF-8, whole words for the operator); the reader turns it into its line and
// column.
struct LineFailure {
    std::size_t at;
    std::string what;
};

// A number at the line's position, taken: digits, optionally a point and up to `decimals` more
// (1 to 3), at most six digits before the point; with `negative`, a minus sign before it as
// well. Anything else throws LineFailure with `what` naming the place ("“速度”后面") and a hint
// for what an input method or a habit typed instead (full-width digits, a minus sign, ".5").
// Read with from_chars, not the C library: a Qt program runs in the user's locale, whose
// decimal point may be a comma.
double ReadDecimal(TextLine& line, const std::string& what, int decimals, bool negative = false);
// Skips blanks; whether another item follows on the line. An item right after the one before it,
// with no blank between, throws LineFailure.
bool NextItem(TextLine& line);

// `value` rounded to `decimals` decimals without the zeros at its end: "412", "0.5", never "-0".
std::string DecimalText(double value, int decimals);
// “text”, as the readers quote what they found.
std::string InQuotes(std::string_view text);

// `text` without blanks at its end.
std::string_view TrimBlanksAtEnd(std::string_view text);

// Reads the whole of the small text file `fsPath` (file system bytes) that a person wrote: only
// a regular file of at most 1 MiB, so that a FIFO or a device is refused rather than waited on,
// and a huge file rather than read whole. False with the reason (Chinese) in `why`.
bool ReadSmallTextFile(const std::string& fsPath, std::string* text, std::string* why);

// Reads `text` line by line as these texts are read: a byte-order mark dropped, a text that
// is no UTF-8 refused before any line (Utf8TextProblem), CRLF read as LF. `line(text, lineNo)`
// reads one line (1-based) and may throw a LineFailure; the first fault's place, or nothing.
std::optional<TextPlace> ReadLines(std::string_view text,
                                   const std::function<void(std::string_view line, int lineNo)>& line);

// Where `text` has its first control character (a byte below U+0020, or DEL): none may stand in
// a value, where a line break would end the line.
std::optional<std::size_t> ControlCharacterAt(std::string_view text);
// A text in double quotes at the line's position (its opening quote), taken with its closing
// quote: \" and \\ in it for a quote and a backslash, no other escape. A LineFailure saying
// `unterminated` where no closing quote follows.
std::string TakeQuoted(TextLine& line, const std::string& unterminated);

// A name as these texts take one: no control characters, at most 64 characters (`at` is
// where it starts in the line, for the fault).
void CheckName(std::string_view name, std::size_t at);
// The name after `keyword` (read already): the rest of the line to a `#`, blanks at its end
// dropped; a LineFailure where there is none.
std::string ReadNameToEnd(TextLine& line, std::string_view keyword, std::string_view kind);
// `name` as one line that ReadNameToEnd gives back: `#` and control characters as spaces, no
// blanks at its ends; `unnamed` where nothing is left.
std::string OneLineName(std::string_view name, std::string_view unnamed);

// A word that is no keyword may be one saved in GBK whose bytes happen to be UTF-8: the hint
// that says so where `isKeyword` takes the word read as GBK, else nothing.
std::string SavedAsGbkHint(std::string_view word, const std::function<bool(std::string_view)>& isKeyword);

// Whether `text` has a full-width digit (０ to ９), as a Chinese input method types them where a
// number is wanted.
bool HasFullWidthDigit(std::string_view text);
