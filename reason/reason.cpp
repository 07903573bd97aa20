/*
 * Turns errno values into short Chinese reasons through one switch, and strerror texts into the
 * same reasons by searching for the number whose text matches and passing it to that switch.
 */
#include "reason/reason.h"

#include <cerrno>
#include <cstring>

std::string SystemReason(int err)
{
    switch (err) {
    case ENOENT:
    // A path that runs through a non-directory cannot lead to a file, so it reads the same as a
    // missing one.
    case ENOTDIR:
        return "文件不存在";
    case EISDIR:
        return "是一个文件夹";
    case EACCES:
    case EPERM:
        return "没有访问权限";
    case ENOSPC:
    case EDQUOT:
        return "磁盘空间不足";
    case EROFS:
        return "只读文件系统";
    case ELOOP:
        return "符号链接层数过多";
    case ENAMETOOLONG:
        return "文件名太长";
    case EEXIST:
        return "文件已存在";
    case EBUSY:
        return "设备或资源忙";
    case ENXIO:
    case ENODEV:
        return "设备不存在";
    case ENOTTY:
        return "不是终端设备";
    case EIO:
        return "输入输出错误";
    case EMFILE:
    case ENFILE:
        return "打开的文件太多";
    case ENOMEM:
        return "内存不足";
    case EAGAIN:
        return "资源暂时不可用";
    case EINVAL:
        return "参数无效";
    case EFBIG:
        return "文件太大";
    case EXDEV:
        return "不能跨文件系统移动";
    case EPIPE:
        return "管道已断开";
    case ETXTBSY:
        return "文件正被执行";
    case ECONNREFUSED:
        return "连接被拒绝";
    case ETIMEDOUT:
        return "连接超时";
    case ECONNRESET:
        return "连接被对方断开";
    case ENETUNREACH:
        return "网络不可达";
    case EHOSTUNREACH:
        return "主机不可达";
    case EADDRINUSE:
        return "地址已被占用";
    case EADDRNOTAVAIL:
        return "地址不可用";
    case EAFNOSUPPORT:
        return "不支持这类地址";
    default:
        // Keeps the number for errors without a case: 33 gives “系统错误 33”.
        return "系统错误 " + std::to_string(err);
    }
}

std::string SystemReasonOf(const std::string& text)
{
    // Starting at 1 leaves the text for 0, which is no error, unchanged.
    for (int err = 1; err < 134; ++err) {
        // strerror follows the current locale, so text must have been made under the same message
        // language to match.
        if (text == std::strerror(err))
            return SystemReason(err);
    }
    return text;
}
