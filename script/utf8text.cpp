/*
 * Checks and reads UTF-8 text line by line and gives callers the small readers they need for
 * words, numbers, names and quoted values. ReadLines drops the byte-order mark, has the whole text
 * checked, then hands each line to a callback, which usually walks it with a TextLine. The readers
 * work in byte offsets within the line and throw LineFailure; ReadLines catches it and turns the
 * offset into a line and a character column. A reader used outside such a callback therefore needs
 * its own catch.
 */
#include "script/utf8text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "reason/reason.h"
#include "script/gbk.h"

std::string_view WithoutByteOrderMark(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return text;
}

// Steps over whole sequences until byte `at` is reached. In "速度 5" byte 7 is the digit: steps of
// 3, 3 and 1 bytes give column 4. A malformed byte has sequence length 0 and counts as one column,
// since without the minimum of 1 the loop would never advance.
int CharacterColumn(std::string_view line, std::size_t at)
{
    int column = 1;
    for (std::size_t i = 0; i < at && i < line.size();) {
        i += std::max<std::size_t>(1, Utf8SequenceLength(line.substr(i)));
        ++column;
    }
    return column;
}

std::optional<TextPlace> Utf8TextProblem(std::string_view text)
{
    // Tested before the search for NUL: Latin text in UTF-16 is full of zero bytes and would
    // otherwise be reported as a binary file.
    if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")
        return TextPlace{1, 1, "这是 UTF-16 文本：文本文件应以 UTF-8 保存"};
    const auto placeOf = [text](std::size_t at, const char* what) {
        const std::size_t newline = text.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t lineStart = newline == std::string_view::npos || newline >= at ? 0 : newline + 1;
        const auto lineNo =
            1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n');
        return TextPlace{static_cast<int>(lineNo), CharacterColumn(text.substr(lineStart), at - lineStart),
                         what};
    };
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return placeOf(nul, "文本中不能有 NUL 字符：这不是文本文件");
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = Utf8SequenceLength(text.substr(i));
        if (n > 0) {
            i += n;
            continue;
        }
        bool gbk = false;
        // Only the flag is wanted, the converted text is dropped. The whole text is tried, not
        // just the bad byte, because a few bytes alone say little about the encoding.
        GbkToUtf8(text, &gbk);
        return placeOf(i, gbk ? "不是有效的 UTF-8 文本：这个文件看来以 GBK 保存，请在编辑器中另存为 UTF-8"
                              : "不是有效的 UTF-8 文本：文本文件应以 UTF-8 保存");
    }
    return std::nullopt;
}

// Returns a length rather than a bool because blanks differ in width: 1 byte for a space or tab, 3
// for the ideographic space. The 0 past the end is what stops the loop in SkipBlanks.
std::size_t TextLine::BlankAt(std::size_t at) const
{
    if (at >= m_line.size())
        return 0;
    if (m_line[at] == ' ' || m_line[at] == '\t')
        return 1;
    return m_line.substr(at, 3) == kIdeographicSpace ? 3 : 0;
}

bool TextLine::SkipBlanks()
{
    const std::size_t from = m_pos;
    while (std::size_t n = BlankAt(m_pos))
        m_pos += n;
    return m_pos > from;
}

std::string_view TextLine::PeekWord() const
{
    std::size_t end = m_pos;
    // Going byte by byte is enough in UTF-8 text: neither `#` nor the first byte of U+3000 can
    // occur inside another character.
    while (end < m_line.size() && m_line[end] != '#' && BlankAt(end) == 0)
        ++end;
    return m_line.substr(m_pos, end - m_pos);
}

std::string_view TextLine::Word()
{
    const std::string_view word = PeekWord();
    m_pos += word.size();
    return word;
}

bool TextLine::Take(std::string_view word)
{
    if (Rest().substr(0, word.size()) != word)
        return false;
    m_pos += word.size();
    return true;
}

// Leaves the position alone when it returns false, so a caller can try one keyword after another.
// With the word "A", the text "A3" is taken only under `digitMayFollow`, and then the position
// stands on the 3.
bool TextLine::TakeWhole(std::string_view word, bool digitMayFollow)
{
    if (Rest().substr(0, word.size()) != word)
        return false;
    const std::size_t after = m_pos + word.size();
    const bool whole = after >= m_line.size() || m_line[after] == '#' || BlankAt(after) > 0 ||
                       (digitMayFollow && m_line[after] >= '0' && m_line[after] <= '9');
    if (whole)
        m_pos = after;
    return whole;
}

// The callback runs at least once, even for an empty text, and a newline at the end gives one more
// empty line: "a\n" is read as "a" (1) and "" (2). Reading stops at the first LineFailure; other
// exceptions pass through.
std::optional<TextPlace> ReadLines(std::string_view text,
                                   const std::function<void(std::string_view line, int lineNo)>& line)
{
    text = WithoutByteOrderMark(text);
    if (auto problem = Utf8TextProblem(text))
        return problem;
    int lineNo = 0;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last)
            end = text.size();
        std::string_view one = text.substr(start, end - start);
        // Stripped before the callback sees the line, since a carriage return is no blank to
        // TextLine and would stick to the last word.
        if (!one.empty() && one.back() == '\r')
            one.remove_suffix(1);
        ++lineNo;
        try {
            line(one, lineNo);
        } catch (const LineFailure& f) {
            return TextPlace{lineNo, CharacterColumn(one, f.at), f.what};
        }
        if (last)
            return std::nullopt;
        start = end + 1;
    }
}

// Scans ahead on a copy of the rest and moves the line's position only at the end, so a failure
// leaves it at the number's start. "-12.50" with `negative` gives sign 1, whole 2, places 2 and n
// 6.
double ReadDecimal(TextLine& c, const std::string& what, int decimals, bool negative)
{
    const std::size_t at = c.Pos();
    const std::string_view rest = c.Rest();
    std::size_t n = negative && !rest.empty() && rest.front() == '-' ? 1 : 0;
    const std::size_t sign = n;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
        ++n;
    const std::size_t whole = n - sign;
    std::size_t places = 0;
    if (whole > 0 && n < rest.size() && rest[n] == '.') {
        ++n;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
            ++n, ++places;
    }
    // Refuses a number without digits before the point (".5") and a point without digits after it
    // ("5."): there n is past the whole part while places is 0.
    if (whole == 0 || (n > sign + whole && places == 0)) {
        const std::string_view word = c.PeekWord();
        std::string hint;
        if (HasFullWidthDigit(word))
            hint = "（请用半角数字 0 到 9）";
        else if (!negative && !word.empty() && (word.front() == '-' || word.substr(0, 3) == "－"))
            hint = "（不能为负数）";
        else if (!word.empty() && word.front() == '.')
            hint = "（小数点前应有数字，如 0.5）";
        throw LineFailure{
            at, what + "应为数字" +
                    (word.empty() ? std::string("，这里什么也没有") : "，这里是" + InQuotes(word)) + hint};
    }
    // Indexed by `decimals`, which must therefore not exceed 3.
    static const char* const kPlaces[] = {"", "一", "两", "三"};
    if (places > static_cast<std::size_t>(decimals))
        throw LineFailure{at,
                          what + "最多" + kPlaces[decimals] + "位小数，这里是" + InQuotes(rest.substr(0, n))};
    // Counts digits, not size: 999999 passes, while 1000000 and 0000001 are both refused.
    if (whole > 6)
        throw LineFailure{at, what + "太大：" + InQuotes(rest.substr(0, n))};
    double value = 0.0;
    // The result needs no check: the scan has already limited the text to a form from_chars reads,
    // with few enough digits to fit a double.
    std::from_chars(rest.data(), rest.data() + n, value, std::chars_format::fixed);
    c.Take(rest.substr(0, n));
    return value;
}

// A comment ends the line even without a blank before it, so "5#note" gives false rather than a
// failure.
bool NextItem(TextLine& c)
{
    const bool blank = c.SkipBlanks();
    if (c.AtEnd())
        return false;
    if (!blank)
        throw LineFailure{c.Pos(), "这里应有空格"};
    return true;
}

std::string DecimalText(double value, int decimals)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string s(text, written.ec == std::errc() ? written.ptr : text);
    if (s.empty())
        return "0";
    // Zeros are dropped only after a point; without this test 100 with 0 decimals would become
    // "1". With 2 decimals 412.00 becomes "412", and -0.001 goes from "-0.00" to "-0", which the
    // last line turns into "0".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string InQuotes(std::string_view text)
{
    return "“" + std::string(text) + "”";
}

std::optional<std::size_t> ControlCharacterAt(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Compared as unsigned: where char is signed, the bytes of a Chinese character are
        // negative and would count as below 0x20.
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F)
            return i;
    }
    return std::nullopt;
}

// The caller must have seen the opening quote: i starts at 1 without looking at byte 0. For "a\"b"
// in its quotes, i passes the backslash at 2, adds the quote at 3 and stops at the closing one at
// 5, so the line moves on by 6. A `#` inside the quotes is plain text.
std::string TakeQuoted(TextLine& line, const std::string& unterminated)
{
    const std::size_t at = line.Pos();
    const std::string_view rest = line.Rest();
    std::string text;
    std::size_t i = 1;
    for (;; ++i) {
        if (i >= rest.size())
            throw LineFailure{at, unterminated};
        if (rest[i] == '"')
            break;
        if (rest[i] == '\\') {
            if (i + 1 >= rest.size() || (rest[i + 1] != '"' && rest[i + 1] != '\\'))
                throw LineFailure{at + i, "引号中只能用 \\\\ 和 \\\" 这两种写法"};
            ++i;
        }
        text += rest[i];
    }
    line.Seek(at + i + 1);
    return text;
}

void CheckName(std::string_view name, std::size_t at)
{
    constexpr std::size_t kMostCharacters = 64;
    std::size_t characters = 0;
    // Counts sequences, not bytes, so 64 Chinese characters (192 bytes) still pass.
    for (std::size_t i = 0; i < name.size(); ++characters) {
        const unsigned char b = static_cast<unsigned char>(name[i]);
        if (b < 0x20 || b == 0x7F)
            throw LineFailure{at + i, "名称中不能有控制字符"};
        i += std::max<std::size_t>(1, Utf8SequenceLength(name.substr(i)));
    }
    if (characters > kMostCharacters)
        throw LineFailure{at, "名称太长：" + std::to_string(characters) + " 个字，最多 " +
                                  std::to_string(kMostCharacters) + " 个"};
}

std::string ReadNameToEnd(TextLine& line, std::string_view keyword, std::string_view kind)
{
    const bool blank = line.SkipBlanks();
    const std::size_t at = line.Pos();
    std::string_view name = line.Rest();
    // The comment is cut off before trimming, because only then do the blanks in front of it stand
    // at the end.
    if (const auto hash = name.find('#'); hash != std::string_view::npos)
        name = name.substr(0, hash);
    name = TrimBlanksAtEnd(name);
    if (!blank || name.empty())
        throw LineFailure{at, InQuotes(keyword) + "后面应有" + std::string(kind) + "的名称"};
    CheckName(name, at);
    line.Seek(at + name.size());
    return std::string(name);
}

std::string OneLineName(std::string_view name, std::string_view unnamed)
{
    std::string line;
    for (const char ch : name) {
        const unsigned char b = static_cast<unsigned char>(ch);
        line += (ch == '#' || b < 0x20 || b == 0x7F) ? ' ' : ch;
    }
    TextLine blanks(line);
    blanks.SkipBlanks();
    const std::string_view trimmed = TrimBlanksAtEnd(blanks.Rest());
    // Copied out because `trimmed` is a view into the local `line`.
    return trimmed.empty() ? std::string(unnamed) : std::string(trimmed);
}

std::string SavedAsGbkHint(std::string_view word, const std::function<bool(std::string_view)>& isKeyword)
{
    bool gbk = false;
    const std::string asGbk = GbkToUtf8(word, &gbk);
    // Both tests are needed: many byte pairs convert from GBK, but only a keyword makes it likely
    // that the file was saved that way.
    return gbk && isKeyword(asGbk) ? "（这个文件看来以 GBK 保存，请在编辑器中另存为 UTF-8）" : "";
}

std::string_view TrimBlanksAtEnd(std::string_view text)
{
    while (!text.empty()) {
        if (text.back() == ' ' || text.back() == '\t')
            text.remove_suffix(1);
        else if (text.size() >= 3 && text.substr(text.size() - 3) == kIdeographicSpace)
            text.remove_suffix(3);
        else
            break;
    }
    return text;
}

bool HasFullWidthDigit(std::string_view text)
{
    // Full-width digits are EF BC 90 to EF BC 99. Other full-width signs share the first two
    // bytes, such as "－" (EF BC 8D), so the search goes on after a miss.
    for (std::size_t at = text.find("\xEF\xBC"); at != std::string_view::npos;
         at = text.find("\xEF\xBC", at + 1))
        if (at + 2 < text.size() && static_cast<unsigned char>(text[at + 2]) >= 0x90 &&
            static_cast<unsigned char>(text[at + 2]) <= 0x99)
            return true;
    return false;
}

// Writes `text` only on success and `why` only on failure. The checks use the open descriptor, so
// they describe the very file that is then read.
bool ReadSmallTextFile(const std::string& fsPath, std::string* text, std::string* why)
{
    constexpr off_t kMostBytes = 1 << 20;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the regular-file test
    // could refuse it.
    const int fd = ::open(fsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    const char* refused = nullptr;
    int err = 0;
    if (fd < 0)
        err = errno;
    else if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        refused = "不是普通文件";
    else if (st.st_size > kMostBytes)
        refused = "文件太大（超过 1 MiB），不像这种文件";
    std::string read;
    if (fd >= 0 && !err && !refused) {
        read.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < read.size()) {
            const ssize_t n = ::read(fd, read.data() + got, read.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            // An end of file before the expected size is no error: the file shrank meanwhile, and
            // the text is cut to what was read.
            if (n <= 0) {
                err = n < 0 ? errno : 0;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        read.resize(got);
    }
    if (fd >= 0)
        ::close(fd);
    if (err || refused) {
        *why = refused ? std::string(refused) : SystemReason(err);
        return false;
    }
    *text = std::move(read);
    return true;
}
