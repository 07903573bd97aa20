// The text form's files: a read script written as a .rmc or .grp file as the console saves
// one, and text files (or a pipe) read whole, never waiting on a FIFO or a device.
#include "text/scripttext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "reason/reason.h"
#include "script/commandlist.h"
#include "script/scriptfile.h"

namespace scripttext {

namespace {

// 4194304 bytes. The comparisons below use `>`, so a text of exactly this size is accepted; the
// messages spell the limit out as 4 MiB and must change with it.
constexpr std::size_t kMaxTextFile = 4u << 20;

}  // namespace

// Gives an empty string on success, else the message. The script's kind is compared with the
// ending before anything is written, so a mismatch leaves an existing file as it was.
std::string WriteScriptFile(const Script& script, const std::string& shownIn, const std::string& outPath)
{
    const auto endsWith = [&outPath](const char* end) {
        const std::size_t n = std::strlen(end);
        return outPath.size() >= n && outPath.compare(outPath.size() - n, n, end) == 0;
    };
    try {
        if (endsWith(".rmc")) {
            if (!script.IsProgram())
                return "“" + shownIn +
                       "”是一个高级命令（组），应写成 .grp 文件；要写成控制程序，请在开头加一行“程序 名称”";
            auto image = std::make_unique<ProgramRecord>();
            // ToProgram zeroes the whole record first, so unused slots reach the file as zeros and
            // not as leftover memory.
            ToProgram(script, *image);
            WriteFileAs(outPath, outPath, image.get(), sizeof *image);
        } else if (endsWith(".grp")) {
            if (script.IsProgram())
                return "“" + shownIn + "”是控制程序（" + std::to_string(script.groups.size()) +
                       " 组），应写成 .rmc 文件";
            // ToGroup takes just the first group, which is why a program has to be turned away
            // above.
            const GroupRecord image = ToGroup(script);
            WriteFileAs(outPath, outPath, &image, sizeof image);
        } else {
            return "“" + outPath + "”应以 .rmc 或 .grp 结尾";
        }
    } catch (const ScriptFileError& e) {
        return e.what();
    }
    return {};
}

// `out` is assigned only after the end of input is reached; on a failure it keeps its old value.
std::string ReadTextFrom(int fd, std::string& out)
{
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        // A signal arrived before any byte was read, so nothing is lost by trying again.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return SystemReason(errno);
        if (r == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(r));
        // Checked after every piece, so an endless pipe is given up at most 65536 bytes past the
        // limit.
        if (bytes.size() > kMaxTextFile)
            return "文件太大：文本最多 4 MiB";
    }
    out = std::move(bytes);
    return {};
}

std::string ReadTextFile(const std::string& fsPath, std::string& out)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(fsPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return SystemReason(errno);
    std::string reason;
    // Asks about the open descriptor, not the path, so the file examined is the file read even if
    // the name is replaced meanwhile. ReadTextFrom still applies the limit should the file grow
    // after this.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        reason = SystemReason(errno);
    else if (!S_ISREG(st.st_mode))
        reason = "不是普通文件";
    else if (static_cast<std::uint64_t>(st.st_size) > kMaxTextFile)
        reason = "文件太大：" + std::to_string(st.st_size) + " 字节，文本最多 4 MiB";
    else
        reason = ReadTextFrom(fd, out);
    ::close(fd);
    // The branches above only set `reason` instead of returning, so the descriptor is closed on
    // every path.
    return reason;
}

// Case counts here too: "a.RMC" is taken for a text, as is any name without one of the two
// endings.
FileKind KindByName(const std::string& name)
{
    const auto endsWith = [&name](const char* suffix) {
        const std::size_t n = std::char_traits<char>::length(suffix);
        return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
    };
    if (endsWith(".rmc"))
        return FileKind::Program;
    if (endsWith(".grp"))
        return FileKind::Group;
    return FileKind::Text;
}

// `fsPath` is what is opened and `shown` is what messages name. `out` changes only when the whole
// text was accepted.
std::string ReadScriptFile(const std::string& fsPath, const std::string& shown, Script& out)
{
    std::string text;
    if (const std::string reason = ReadTextFile(fsPath, text); !reason.empty())
        return "无法读入“" + shown + "”：" + reason;
    if (const auto error = Read(text, out))
        return Describe(*error, shown);
    return {};
}

}  // namespace scripttext
