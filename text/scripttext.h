// Groups and programs as plain text (UTF-8), for editors, mail, git and scripts:
//
//   # 巡逻：绕桌子一圈
//   程序 巡逻
//   组 出发
//     向前 1500
//     右前 800      # 转过桌角
//   组 返回
//     向后 1500
//
// One item a line; `#` starts a comment outside quotes; blank lines, spaces, tabs and the
// ideographic space are free. A command is a direction as the console names it (short 前 or
// long 向前), milliseconds 1..65535, an optional 毫秒, and optionally the command's stored
// text in quotes when it is not what the console would compose ("向前 500 毫秒"). Names and
// texts are bare to the end of the line, or quoted with \" \\ and \xNN for bytes that are
// no GBK character. A file of commands only, or of one group, is a group; `程序 NAME` or
// several groups make a program.
//
// Text gives records exactly, and records give text that reads back to the very same names,
// texts, codes, durations and counts: every field the console reads and the car receives.
// What a field holds after its NUL, and the reserved bytes, are not kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/records.h"

namespace scripttext {

enum class Kind {
    Commands,  // commands without a group line: a group with an empty name
    Group,     // one `组` line and its commands
    Groups,    // several `组` lines without a `程序` line: a program with an empty name
    Program,   // a `程序` line and its groups
};

struct Script {
    Kind kind = Kind::Commands;
    GbkString programName;
    std::vector<GroupRecord> groups;  // Commands and Group: exactly one

    bool IsProgram() const { return kind == Kind::Groups || kind == Kind::Program; }
};

// Where and why a text was refused (UTF-8); line and column count from 1, the column in
// characters after a byte-order mark.
struct Error {
    int line = 0;
    int column = 0;
    std::string what;
};

// Reads `utf8` whole; on any error, `out` is left as it was.
std::optional<Error> Read(std::string_view utf8, Script& out);

// "“巡逻.txt”第 7 行第 3 列：方向应为 …".
std::string Describe(const Error& error, const std::string& shownFile);

// The records of a script: the program (zero where nothing is said) or its one group.
// A program of zero bytes beyond its groups, name and counts; likewise a group.
void ToProgram(const Script& script, ProgramRecord& program);
GroupRecord ToGroup(const Script& script);
// The other way round: a program record (a compiled plan's) as a script of its groups, up to
// its count.
Script ScriptOf(const ProgramRecord& program);

// The canonical text. Empty with `refusal` set (UTF-8) when the records hold what the text
// cannot say: a count beyond 12 or 100, or a command of 0 ms.
std::string ProgramText(const ProgramRecord& program, std::string* refusal);
std::string GroupText(const GroupRecord& group, std::string* refusal);
// What an export writes: the program when it holds a group, else the working group
// (`ofProgram` tells which). Empty with `refusal` set (UTF-8, whole words for the operator)
// when both are empty or the records hold what the text cannot say.
std::string ExportText(const ProgramRecord& program, const GroupRecord& group, bool* ofProgram,
                       std::string* refusal);
// The canonical text of what `script` holds, of its own kind (a group stays a group, commands
// stay commands without a group line).
std::string ScriptText(const Script& script);
// Groups without a program line, and commands without a group line: the clipboard's text.
std::string GroupsText(const std::vector<GroupRecord>& groups, std::string* refusal);
std::string CommandsText(const std::vector<CommandRecord>& commands, std::string* refusal);

// What text pasted from the clipboard gives: commands (a text of commands alone) or groups;
// or, with both empty, why nothing (UTF-8, whole words for the operator): the text does not
// read, or it is a program without a group.
struct Pasted {
    bool commandsAlone = false;  // a text of commands alone; else groups
    std::vector<GroupRecord> groups;
    std::vector<CommandRecord> commands;
    std::string refusal;
};
Pasted ReadPastedText(std::string_view utf8);

// Whether the fields the console reads are the same: names, texts up to their NUL, counts,
// codes and durations of the slots within the counts.
bool SameFields(const GroupRecord& a, const GroupRecord& b);
bool SameFields(const ProgramRecord& a, const ProgramRecord& b);

// Writes `script` as `outPath`, a .rmc file for a program and a .grp file for a group, as the
// console saves (a temporary file renamed into place). Empty on success; otherwise the
// message (UTF-8; `shownIn` names the text) and nothing was written.
std::string WriteScriptFile(const Script& script, const std::string& shownIn, const std::string& outPath);

// Reads a text file of at most 4 MiB: a regular file, never waiting on a FIFO or a device.
// Empty on success; otherwise the reason (UTF-8) and `out` is untouched.
std::string ReadTextFile(const std::string& fsPath, std::string& out);
// Reads `fd` (a pipe or a terminal as well) to its end, at most 4 MiB; as ReadTextFile.
std::string ReadTextFrom(int fd, std::string& out);
// Reads the text file `fsPath` and the script it holds into `out`. Empty on success; else why,
// naming the file as `shown` ("无法读入“巡逻.txt”：…", or the line and column of what is wrong).
std::string ReadScriptFile(const std::string& fsPath, const std::string& shown, Script& out);

// What a file named `name` holds by its extension when it is no text to import: a program
// (.rmc) or a group (.grp), each read by a button of its own; Text otherwise.
enum class FileKind { Text, Program, Group };
FileKind KindByName(const std::string& name);

}  // namespace scripttext
