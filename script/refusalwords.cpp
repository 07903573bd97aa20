#include "script/refusalwords.h"

std::string RefusalWords(Refusal why)
{
    switch (why) {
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
