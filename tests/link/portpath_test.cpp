// KORVALA_COMn naming a device by bytes that are not UTF-8: the name the console opens reaches
// the very file the bytes name. Real files, links, FIFOs and pseudo-terminals in a temporary
// folder; the folder's own name is ASCII, the names made in it are not.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/devicepath.h"
#include "link/drivecontroller.h"
#include "link/portmap.h"
#include "link/porttexts.h"
#include "tests/support/serial_support.h"

namespace {

// Checks which name the console opens when KORVALA_COM3 holds a path that may not be UTF-8. The
// fixture makes the files, sets the variable and reads back the name; the parameterised suite then
// compares file identities and displayed texts, and the later tests go on through CMSComm or count
// open descriptors. The variable and the descriptor held for it belong to the whole process, so a
// test sets the variable before asking for a name, and the fixture restores it afterwards. kPort
// and kVariable must name the same port.
constexpr short kPort = 3;
const char* const kVariable = "KORVALA_COM3";

// Device and inode identify a file whatever name leads to it. stat follows links, so a link, its
// target and a /proc/self/fd entry open on that target give the same pair. A dangling link gives
// nullopt, like a missing file.
std::optional<std::pair<dev_t, ino_t>> Identity(const QByteArray& path)
{
    struct stat s {};
    if (::stat(path.constData(), &s) != 0)
        return std::nullopt;
    return std::pair{s.st_dev, s.st_ino};
}

int OpenDescriptors()
{
    // QDir::System keeps entries that lead to FIFOs, sockets and devices, which QDir would
    // otherwise leave out. The descriptor used to list the folder may be counted too, so only the
    // difference between two calls means anything.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

// Files made by raw name in a temporary folder and removed by raw name again (QDir could not
// name them to remove them), a pseudo-terminal, and KORVALA_COM3 put back as it was.
class NonUtf8Paths : public ::testing::Test {
public:
    NonUtf8Paths()
    {
        // Copied into a string because a later setenv may invalidate the pointer getenv returned.
        // An empty optional means the variable was unset, which differs from set but empty.
        if (const char* value = std::getenv(kVariable))
            m_previous = value;
    }
    ~NonUtf8Paths() override
    {
        if (m_previous)
            ::setenv(kVariable, m_previous->c_str(), 1);
        else
            ::unsetenv(kVariable);
        PortEnvironment();  // lets go of any descriptor held for the variable
        // Newest first, so that a folder is empty when its turn comes. unlink fails on a folder
        // and rmdir then takes it; a file the test has already removed fails both without harm.
        // m_dir is destroyed only after this body, when these names are gone.
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
            if (::unlink(it->constData()) != 0)
                ::rmdir(it->constData());
    }

    QByteArray In(const QByteArray& name) const { return m_dir.path().toUtf8() + '/' + name; }
    QByteArray Folder(const QByteArray& name)
    {
        const QByteArray path = In(name);
        EXPECT_EQ(::mkdir(path.constData(), 0700), 0) << name.toHex().constData();
        m_made << path;
        return path;
    }
    QByteArray File(const QByteArray& name, const QByteArray& content = "car")
    {
        const QByteArray path = In(name);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << name.toHex().constData();
        EXPECT_EQ(::write(fd, content.constData(), content.size()), content.size());
        ::close(fd);
        // A test may make the same path again after unlinking it; one entry is enough, and it
        // stays behind its folder's entry, which the reverse removal relies on.
        if (!m_made.contains(path))
            m_made << path;
        return path;
    }
    QByteArray Fifo(const QByteArray& name)
    {
        const QByteArray path = In(name);
        EXPECT_EQ(::mkfifo(path.constData(), 0600), 0);
        m_made << path;
        return path;
    }
    // The target is stored as given and need not exist, which the DanglingLink case uses.
    QByteArray Link(const QByteArray& name, const QByteArray& target)
    {
        const QByteArray path = In(name);
        EXPECT_EQ(::symlink(target.constData(), path.constData()), 0);
        m_made << path;
        return path;
    }
    QByteArray Terminal() const { return QByteArray::fromStdString(m_car.Path()); }

    // KORVALA_COM3 set to `path`, as the console reads it.
    QString NameFor(const QByteArray& path)
    {
        ::setenv(kVariable, path.constData(), 1);
        return PortEnvironment()[kPort];
    }

    PtyPeer m_car{true};

private:
    QTemporaryDir m_dir;
    QList<QByteArray> m_made;
    std::optional<std::string> m_previous;
};

enum class Reached {
    AsGiven,   // UTF-8: the bytes as text
    Resolved,  // the real path, which is UTF-8
    Held,      // /proc/self/fd/N
    Missing,   // nothing there: the text with U+FFFD, which opens nothing
};

struct PathCase {
    const char* name;
    // A function rather than a path, because the temporary folder and the terminal exist only once
    // the test's fixture has been built.
    std::function<QByteArray(NonUtf8Paths&)> make;
    Reached reached;
    // Separate from `reached`, since Utf8Missing gives the bytes as text and still names no file.
    bool present = true;  // whether the bytes name a file
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

// In these literals a hex escape runs on through every hex digit, so the character after it must
// not be one: '-', '/' and '(' end it, whereas "\xffcar" would swallow the "ca".
const PathCase kPathCases[] = {
    {"Utf8File", [](NonUtf8Paths& t) { return t.File("车-car"); }, Reached::AsGiven},
    {"Utf8Missing", [](NonUtf8Paths& t) { return t.In("车-gone"); }, Reached::AsGiven, false},
    {"LinkToTerminal", [](NonUtf8Paths& t) { return t.Link("\xff\xfe-car", t.Terminal()); },
     Reached::Resolved},
    {"LinkInFolderToTerminal",
     [](NonUtf8Paths& t) {
         // C3 opens a two-byte sequence and needs a byte from 80 to BF next; '(' is 28, so the
         // name is not UTF-8.
         t.Folder("\xc3(");
         return t.Link("\xc3(/car", t.Terminal());
     },
     Reached::Resolved},
    {"FileInFolder",
     [](NonUtf8Paths& t) {
         t.Folder("\xff\xfe");
         return t.File("\xff\xfe/car");
     },
     Reached::Held},
    {"FifoInFolder",
     [](NonUtf8Paths& t) {
         t.Folder("\xed\xa0\x80");  // an encoded surrogate: not UTF-8 either
         return t.Fifo("\xed\xa0\x80/car");
     },
     Reached::Held},
    {"LinkToFileInFolder",
     [](NonUtf8Paths& t) {
         t.Folder("\xfe");
         t.File("\xfe/car");
         // Following the link does not help here: the real path runs through the folder FE, so it
         // is not UTF-8 either.
         return t.Link("\xff-car", t.In("\xfe/car"));
     },
     Reached::Held},
    {"Missing", [](NonUtf8Paths& t) { return t.In("\xff\xfe-gone"); }, Reached::Missing, false},
    {"DanglingLink", [](NonUtf8Paths& t) { return t.Link("\xff-dangling", t.In("\xfe-gone")); },
     Reached::Missing, false},
};

class PortPaths : public NonUtf8Paths, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PortPaths, TheNameReachesTheFileTheBytesName)
{
    const PathCase& c = GetParam();
    const QByteArray raw = c.make(*this);
    const QString name = NameFor(raw);
    // fromUtf8 puts U+FFFD in place of invalid bytes, so this equals the path only when the bytes
    // are UTF-8; the AsGiven branch confirms that by converting back.
    const QString lossy = QString::fromUtf8(raw);

    switch (c.reached) {
    case Reached::AsGiven:
        EXPECT_EQ(name, lossy);
        EXPECT_EQ(name.toUtf8(), raw);
        break;
    case Reached::Resolved:
        EXPECT_EQ(name.toUtf8(), Terminal());
        break;
    case Reached::Held:
        EXPECT_TRUE(name.startsWith("/proc/self/fd/")) << name.toStdString();
        break;
    case Reached::Missing:
        EXPECT_EQ(name, lossy);
        break;
    }
    if (!c.present) {
        EXPECT_FALSE(Identity(raw));
        EXPECT_FALSE(Identity(name.toUtf8())) << "names nothing, as the bytes do not";
    } else {
        // Must stop the test on failure: two empty optionals compare equal, so the next check
        // would pass with no file at all.
        ASSERT_TRUE(Identity(raw));
        EXPECT_EQ(Identity(name.toUtf8()), Identity(raw)) << name.toStdString();
    }

    // What the listing and the serial settings show: the device, or the path as given.
    const QString shown = c.reached == Reached::Resolved ? name : lossy;
    const PortMapping mapping = CurrentPortMap()[kPort - kFirstPort];
    EXPECT_EQ(mapping.source, PortSource::Environment);
    EXPECT_EQ(mapping.device, name);
    EXPECT_EQ(PortMeaning(mapping), QStringLiteral("%1（环境变量 KORVALA_COM3）").arg(shown));
    const QString line = PortListing(CurrentPortMap())[kPort - kFirstPort];
    EXPECT_TRUE(line.startsWith("COM3  " + shown + "  环境变量")) << line.toStdString();
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PortPaths, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NonUtf8Paths, BytesSentReachTheTerminalBehindANonUtf8Link)
{
    ::setenv(kVariable, Link("\xff\xfe-car", Terminal()).constData(), 1);
    CMSComm comm;
    CDriveController::OpenLine(comm, kPort);
    // The device is the terminal's own path, not the link's; the frame arriving at m_car then
    // shows that the opened line is the right one.
    EXPECT_EQ(comm.GetDevice().toUtf8(), Terminal());
    const QByteArray frame = FrameOf({{1, 1000}, {2, 500}});
    comm.SetOutput(ToByteArray(frame));
    EXPECT_EQ(m_car.Take(frame.size()), frame);
    comm.SetPortOpen(false);
}

TEST_F(NonUtf8Paths, AMissingNonUtf8DeviceIsRefusedAsMissing)
{
    ::setenv(kVariable, In("\xff\xfe-gone").constData(), 1);
    CMSComm comm;
    comm.SetCommPort(kPort);
    const CommError e = Raised([&] { comm.SetPortOpen(true); });
    EXPECT_EQ(e.reason(), CommError::Reason::NoSuchDevice) << e.what();
    // The message can carry only the text with U+FFFD, as a QString cannot hold the raw bytes.
    EXPECT_TRUE(e.Message().contains(QString::fromUtf8(In("\xff\xfe-gone")))) << e.what();
    EXPECT_TRUE(e.Message().contains("设备不存在")) << e.what();
    EXPECT_FALSE(comm.GetPortOpen());
}

TEST_F(NonUtf8Paths, AnErrorNamesThePathAsGivenNotTheHeldName)
{
    Folder("\xff\xfe");
    const QByteArray raw = File("\xff\xfe/car");
    ::setenv(kVariable, raw.constData(), 1);
    CMSComm comm;
    comm.SetCommPort(kPort);
    const CommError e = Raised([&] { comm.SetPortOpen(true); });
    // The file exists, so a held name is found and the open fails later, because a regular file is
    // no serial line. The device keeps the held name while the message shows the path.
    EXPECT_TRUE(comm.GetDevice().startsWith("/proc/self/fd/")) << comm.GetDevice().toStdString();
    EXPECT_EQ(e.reason(), CommError::Reason::LineFailure) << e.what();
    EXPECT_TRUE(e.Message().contains("不是串口设备")) << e.what();
    EXPECT_TRUE(e.Message().contains(QString::fromUtf8(raw))) << e.what();
    EXPECT_FALSE(e.Message().contains("/proc/self/fd/")) << e.what();
}

TEST_F(NonUtf8Paths, OneDescriptorIsHeldAndFollowsTheFileAtThePath)
{
    const int before = OpenDescriptors();
    Folder("\xff\xfe");
    const QByteArray raw = File("\xff\xfe/car", "first");

    const QString name = NameFor(raw);
    const int holding = OpenDescriptors();
    EXPECT_EQ(holding, before + 1);
    // A lookup that opened a descriptor each time would push the count well past before + 1 by the
    // end of the loop.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(NameFor(raw), name);
        EXPECT_EQ(DeviceForPort(kPort), name);
    }
    EXPECT_EQ(OpenDescriptors(), holding) << "looking again reuses the descriptor";

    QFile alias(name);
    ASSERT_TRUE(alias.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(alias.readAll(), "first");
    // An open QFile has a descriptor of its own, so it must be closed before the next count.
    alias.close();

    // Unplugged and plugged in again: another file at the same path, still one descriptor.
    ASSERT_EQ(::unlink(raw.constData()), 0);
    File("\xff\xfe/car", "second");
    // The old descriptor still refers to the unlinked "first" file; reading "second" shows that
    // the lookup noticed the change and replaced it.
    QFile again(NameFor(raw));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), "second");
    again.close();
    EXPECT_EQ(OpenDescriptors(), holding);

    // Gone, or the variable unset: nothing held any more.
    ASSERT_EQ(::unlink(raw.constData()), 0);
    EXPECT_EQ(NameFor(raw), QString::fromUtf8(raw));
    EXPECT_EQ(OpenDescriptors(), before);
    File("\xff\xfe/car", "third");
    // Called for its effect alone: the lookup takes a descriptor for the new file, so that
    // unsetting the variable has one to release.
    NameFor(raw);
    EXPECT_EQ(OpenDescriptors(), holding);
    ::unsetenv(kVariable);
    // The release happens inside this call, not in unsetenv, so it must come before the last
    // count.
    EXPECT_TRUE(PortEnvironment().empty());
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
