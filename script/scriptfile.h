// Whole-record file images. Paths are GBK like every name of the model; failures throw
// ScriptFileError with a UTF-8 message naming the file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "records.h"

// The name a list takes from a file the operator chose (UTF-8, as the file system spells it):
// its GBK bytes without the last four, the extension of a .grp or .rmc, so that the list's
// load finds that very file again; empty for four bytes or fewer. `exact`, when given, says
// whether every character had a GBK form. The console and korvala-send both name files so.
GbkString NameOfChosenFile(std::string_view utf8, bool* exact = nullptr);

// Writes through a temporary file in the target's folder and renames it into place, so a
// failed save leaves the previous file as it was. A symbolic link is written through to
// the file it leads to. A replaced file keeps its permissions, less set-user-ID and
// set-group-ID; a new one gets what the process's umask leaves of rw-rw-rw-. A read-only
// file or one that is not a regular file is refused. Returns the written file's canonical
// path.
std::string WriteRecordFile(const GbkString& path, const void* data, std::size_t size);
// The same for a name as the file system spells it (no GBK conversion); messages name the
// file as `shown` (UTF-8).
std::string WriteFileAs(const std::string& fsPath, const std::string& shown, const void* data,
                        std::size_t size);

// Replaces `target` (a file-system name, links already followed) whole: `size` bytes are
// written to a temporary file `tempStem` + a random suffix in the same folder, flushed to
// disk and renamed over `target`. The file gets `keepMode` when it replaces one, otherwise
// what the process's umask leaves of rw-rw-rw-. 0 on success; otherwise the errno, with
// `target` unchanged and the temporary file removed. The folder itself is not synced.
int ReplaceFileContents(const std::string& target, const char* tempStem, const void* data, std::size_t size,
                        std::optional<mode_t> keepMode);

// Reads a regular file of exactly `size` bytes into `data`; on any error `data` is untouched.
// Returns the file's canonical path.
std::string ReadRecordFile(const GbkString& path, void* data, std::size_t size);

// Refuses a file whose bytes were read but do not make a valid record (`reason` is UTF-8).
[[noreturn]] void RefuseRecordFile(const GbkString& path, const std::string& reason);

// "文件大小为 100 字节，应为 468 字节".
std::string SizeReason(long long actual, std::size_t expected);
// Why a count read from a file cannot be, in every reader's words (UTF-8): "命令数 13 超过 12"
// for a group; for the group in a program's item `item` (from 1), "第 2 项的命令数 13 超过 12".
std::string GroupCountReason(std::uint32_t count, std::uint32_t item = 0);
// "项数 101 超过 100".
std::string ProgramCountReason(std::uint32_t count);
// Why an image read from a file cannot be loaded: a count beyond its slots, in the words
// above; empty when it can.
std::string ImageReason(const GroupRecord& group);
std::string ImageReason(const ProgramRecord& program);

// The reading behind ReadRecordFile for a name as the file system spells it (no GBK
// conversion): a regular file of exactly `size` bytes, never waiting on a FIFO or a device
// and never reading more than `size`. Empty on success; otherwise the reason (UTF-8) and
// `data` is untouched.
std::string ReadFileImage(const std::string& fsPath, void* data, std::size_t size);

// Refuses to save an empty list (`emptyReason`, UTF-8), an empty name or one longer than
// 29 bytes.
void CheckSaveRequest(std::uint32_t count, const char* emptyReason, const GbkString& name);

// Throws as WriteRecordFile would for a file that must not be replaced. Otherwise `path`
// when a save would replace an existing file whose canonical path is not `ownFile`, and
// the empty string when it would not.
GbkString OtherFileReplacedBy(const GbkString& path, const std::string& ownFile);
