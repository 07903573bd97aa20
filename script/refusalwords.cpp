/*
 * Turns the lists' refusal codes into the Chinese messages shown to the operator, stating the
 * reason and, for most, the remedy. A None code yields an empty string, so callers can test for
 * emptiness.
 */
#include "script/refusalwords.h"

#include "script/gbk.h"

std::string RefusalWords(Refusal why)
{
    switch (why) {
    // None leaves the switch for the empty return below; with no default label, a compiler can
    // warn about an unhandled code.
    case Refusal::None:
        break;
    case Refusal::NoCommand:
        return "当前没有命令（时间为 0 毫秒的命令不算）。\n"
               "请按方向按钮，输入大于 0 的毫秒数并确认。";
    case Refusal::GroupFull:
        return "高级命令最多 12 条命令，已经满了。\n请先删除一项再添加。";
    case Refusal::ProgramFull:
        return "控制程序最多 100 项，已经满了。\n请先删除一项再添加。";
    case Refusal::GroupNotSaved:
        return "高级命令尚未保存。\n请先保存高级命令，再添加到控制程序。";
    case Refusal::GroupEmpty:
        return "高级命令中没有命令。\n请先添加命令并保存，再添加到控制程序。";
    }
    return {};
}

std::string SaveNameWords(NameRefusal why, std::string_view typed)
{
    if (why == NameRefusal::None)
        return {};
    std::string each;
    // The space goes before every entry but the first, giving "A B" for two.
    for (const std::string& one : UnstorableInGbk(typed))
        each += (each.empty() ? "" : " ") + one;
    return "文件名中有无法保存的字符：" + each + "\n未保存。";
}

std::string ChosenFileWords(NameRefusal why, std::string_view chosen, std::string_view kind,
                            std::string_view extension)
{
    // Copied because string concatenation with a string_view does not compile before C++26.
    const std::string name(chosen);
    switch (why) {
    case NameRefusal::None:
        break;
    case NameRefusal::OtherKind:
        return "“" + name + "”不是" + std::string(kind) + "。\n" + std::string(kind) + "的名称以 " +
               std::string(extension) + " 结尾，请选择这样的文件。";
    case NameRefusal::NotGbk: {
        std::string all;
        for (const std::string& one : UnstorableInGbk(chosen))
            all += one;
        return "“" + name + "”的名称中有无法使用的字符：" + all + "\n未读入。";
    }
    }
    return {};
}
