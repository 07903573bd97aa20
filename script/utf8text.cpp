#include "script/utf8text.h"

#include <algorithm>

#include "script/gbk.h"

std::string_view WithoutByteOrderMark(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return text;
}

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
        GbkToUtf8(text, &gbk);
        return placeOf(i, gbk ? "不是有效的 UTF-8 文本：这个文件看来以 GBK 保存，请在编辑器中另存为 UTF-8"
                              : "不是有效的 UTF-8 文本：文本文件应以 UTF-8 保存");
    }
    return std::nullopt;
}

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
    for (std::size_t at = text.find("\xEF\xBC"); at != std::string_view::npos;
         at = text.find("\xEF\xBC", at + 1))
        if (at + 2 < text.size() && static_cast<unsigned char>(text[at + 2]) >= 0x90 &&
            static_cast<unsigned char>(text[at + 2]) <= 0x99)
            return true;
    return false;
}
