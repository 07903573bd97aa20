// Fixed texts that the script model stores or shows in its lines, as code page 936 bytes
// (the UTF-8 form in each comment). Error messages are UTF-8 and live where they are raised.
#pragma once

namespace gbk {
inline constexpr char kTotal[] = "\xd7\xdc\xb9\xb2\x20";                            // "总共 "
inline constexpr char kItemNo[] = "\x20\xcf\xee\xa3\xac\xb5\xda\x20";               // " 项，第 "
inline constexpr char kItemColon[] = "\x20\xcf\xee\xa3\xba";                        // " 项："
inline constexpr char kRunning[] = "\xd5\xfd\xd4\xda\xd6\xb4\xd0\xd0\xb5\xda\x20";  // "正在执行第 "
inline constexpr char kMilliseconds[] = "\x20\xba\xc1\xc3\xeb";                     // " 毫秒"

}  // namespace gbk
