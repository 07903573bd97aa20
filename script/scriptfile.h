// Whole-record file images. Both throw ScriptFileError with a GBK message naming the file.
#pragma once

#include <cstddef>

#include "records.h"

// Writes through a temporary file in the same folder and renames it into place,
// so a failed save leaves the previous file as it was.
void WriteRecordFile(const GbkString& path, const void* data, std::size_t size);

// Reads a regular file of exactly `size` bytes into `data`; on any error `data` is untouched.
void ReadRecordFile(const GbkString& path, void* data, std::size_t size);

// The reading behind ReadRecordFile for a name as the file system spells it (no GBK
// conversion): a regular file of exactly `size` bytes, never waiting on a FIFO or a device
// and never reading more than `size`. Empty on success; otherwise the reason (GBK) and
// `data` is untouched.
GbkString ReadFileImage(const std::string& fsPath, void* data, std::size_t size);

// Refuses a file whose bytes were read but do not make a valid record.
[[noreturn]] void RefuseRecordFile(const GbkString& path, const GbkString& reason);

// Refuses to save an empty list (`emptyReason`), an empty name or one longer than 29 bytes.
void CheckSaveRequest(std::uint32_t count, const char* emptyReason, const GbkString& name);
