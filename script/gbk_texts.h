// Fixed texts of the script model as code page 936 bytes (the UTF-8 form in each comment).
#pragma once

namespace gbk {
inline constexpr char kTotal[] = "\xd7\xdc\xb9\xb2\x20";               // "总共 "
inline constexpr char kItemNo[] = "\x20\xcf\xee\xa3\xac\xb5\xda\x20";  // " 项，第 "
inline constexpr char kItemColon[] = "\x20\xcf\xee\xa3\xba";           // " 项："
inline constexpr char kMilliseconds[] = "\x20\xba\xc1\xc3\xeb";        // " 毫秒"

inline constexpr char kCannotSave[] = "\xce\xde\xb7\xa8\xb1\xa3\xb4\xe6\xa1\xb0";  // "无法保存“"
inline constexpr char kCannotLoad[] = "\xce\xde\xb7\xa8\xb6\xc1\xc8\xeb\xa1\xb0";  // "无法读入“"
inline constexpr char kCloseQuoteColon[] = "\xa1\xb1\xa3\xba";                     // "”："
inline constexpr char kEmptyGroup[] =
    "\xb8\xdf\xbc\xb6\xc3\xfc\xc1\xee\xd6\xd0\xc3\xbb\xd3\xd0\xc3\xfc\xc1\xee\xa3\xac"
    "\xb2\xbb\xc4\xdc\xb1\xa3\xb4\xe6";  // "高级命令中没有命令，不能保存"
inline constexpr char kEmptyProgram[] =
    "\xbf\xd8\xd6\xc6\xb3\xcc\xd0\xf2\xd6\xd0\xc3\xbb\xd3\xd0\xc4\xda\xc8\xdd\xa3\xac"
    "\xb2\xbb\xc4\xdc\xb1\xa3\xb4\xe6";  // "控制程序中没有内容，不能保存"
inline constexpr char kNameMissing[] =
    "\xc7\xeb\xcf\xc8\xca\xe4\xc8\xeb\xce\xc4\xbc\xfe\xc3\xfb";           // "请先输入文件名"
inline constexpr char kNameQuote[] = "\xce\xc4\xbc\xfe\xc3\xfb\xa1\xb0";  // "文件名“"
inline constexpr char kNameTooLong[] =
    "\xa1\xb1\xcc\xab\xb3\xa4\xa3\xac\xd7\xee\xb6\xe0\x20\x32\x39\x20\xb8\xf6\xd7\xd6\xbd\xda";
// "”太长，最多 29 个字节"
inline constexpr char kNoSuchFile[] = "\xce\xc4\xbc\xfe\xb2\xbb\xb4\xe6\xd4\xda";        // "文件不存在"
inline constexpr char kNoAccess[] = "\xc3\xbb\xd3\xd0\xb7\xc3\xce\xca\xc8\xa8\xcf\xde";  // "没有访问权限"
inline constexpr char kNotRegular[] = "\xb2\xbb\xca\xc7\xc6\xd5\xcd\xa8\xce\xc4\xbc\xfe";  // "不是普通文件"
inline constexpr char kSizeIs[] = "\xce\xc4\xbc\xfe\xb4\xf3\xd0\xa1\xce\xaa\x20";  // "文件大小为 "
inline constexpr char kBytesShouldBe[] =
    "\x20\xd7\xd6\xbd\xda\xa3\xac\xd3\xa6\xce\xaa\x20";                     // " 字节，应为 "
inline constexpr char kBytes[] = "\x20\xd7\xd6\xbd\xda";                    // " 字节"
inline constexpr char kCommandCount[] = "\xc3\xfc\xc1\xee\xca\xfd\x20";     // "命令数 "
inline constexpr char kOver12[] = "\x20\xb3\xac\xb9\xfd\x20\x31\x32";       // " 超过 12"
inline constexpr char kItemCount[] = "\xcf\xee\xca\xfd\x20";                // "项数 "
inline constexpr char kOver100[] = "\x20\xb3\xac\xb9\xfd\x20\x31\x30\x30";  // " 超过 100"
inline constexpr char kOrdinal[] = "\xb5\xda\x20";                          // "第 "
inline constexpr char kItemsCommandCount[] =
    "\x20\xcf\xee\xb5\xc4\xc3\xfc\xc1\xee\xca\xfd\x20";  // " 项的命令数 "
inline constexpr char kDiskFull[] = "\xb4\xc5\xc5\xcc\xbf\xd5\xbc\xe4\xb2\xbb\xd7\xe3";  // "磁盘空间不足"
inline constexpr char kReadOnlyFs[] = "\xd6\xbb\xb6\xc1\xce\xc4\xbc\xfe\xcf\xb5\xcd\xb3";  // "只读文件系统"
inline constexpr char kSystemError[] = "\xcf\xb5\xcd\xb3\xb4\xed\xce\xf3\x20";             // "系统错误 "
}  // namespace gbk
