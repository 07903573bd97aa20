// The car picture: read from car.bmp in the current folder at start (else the installed or
// the build's copy), drawn scaled exactly into frame 1039; a missing, short or foreign file
// draws nothing.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstring>

#include "console/picture.h"
#include "console/seams.h"
#include "console/userfolder.h"
#include "console_support.h"
#include "res/resource.h"

namespace {

QByteArray CarFile()
{
    return ReadFile(QStringLiteral(KORVALA_CAR_BMP));
}

// The colour of picture pixel (x, y), y counted from the top, as the file stores it.
QRgb FilePixel(const QByteArray& file, int x, int y)
{
    const auto* p = reinterpret_cast<const unsigned char*>(file.constData()) + 54 +
                    (kPictureSide - 1 - y) * 3 * kPictureSide + 3 * x;
    return qRgb(p[2], p[1], p[0]);
}

class Picture : public ConsoleTest {
protected:
    QRect Frame() const { return Item(IDC_PICTURE)->geometry(); }
    QImage Shot() { return Console().grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRgb Background() { return Console().palette().color(QPalette::Window).rgb(); }

    // Every pixel inside the frame's border shows the window's own background.
    void ExpectNothingDrawn()
    {
        const QImage shot = Shot();
        const QRect inside = Frame().adjusted(2, 2, -2, -2);
        int foreign = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                foreign += shot.pixel(x, y) != Background();
        EXPECT_EQ(foreign, 0);
    }
};

TEST_F(Picture, ReadFromTheCurrentFolderAndDrawnScaledExactlyIntoTheFrame)
{
    const QRect f = Frame();
    EXPECT_EQ(Console().m_rcPicture,
              (WinRect{f.left(), f.top(), f.left() + f.width(), f.top() + f.height()}));
    EXPECT_EQ(Console().m_nPictureBytes, kPictureBytes);

    const QByteArray file = CarFile();
    const QImage shot = Shot();
    const QRect inside = f.adjusted(2, 2, -2, -2);  // inside the sunken edge and the black line
    int mismatches = 0;
    for (int y = inside.top(); y <= inside.bottom(); y += 3) {
        for (int x = inside.left(); x <= inside.right(); x += 3) {
            // Each pixel shows one of the source pixels it covers, taken whole.
            const int x0 = (x - f.left()) * kPictureSide / f.width();
            const int x1 = std::min(kPictureSide - 1, (x - f.left() + 1) * kPictureSide / f.width());
            const int y0 = (y - f.top()) * kPictureSide / f.height();
            const int y1 = std::min(kPictureSide - 1, (y - f.top() + 1) * kPictureSide / f.height());
            bool found = false;
            for (int sy = y0; sy <= y1 && !found; ++sy)
                for (int sx = x0; sx <= x1 && !found; ++sx)
                    found = shot.pixel(x, y) == FilePixel(file, sx, sy);
            mismatches += !found;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The frame itself: a black line inside the sunken edge.
    EXPECT_EQ(shot.pixel(f.left() + 1, f.center().y()), qRgb(0, 0, 0));
    // And nothing of the picture outside it.
    EXPECT_EQ(shot.pixel(f.left() - 1, f.center().y()), Background());
    EXPECT_EQ(shot.pixel(f.right() + 1, f.center().y()), Background());
    EXPECT_EQ(shot.pixel(f.center().x(), f.top() - 1), Background());
    EXPECT_EQ(shot.pixel(f.center().x(), f.bottom() + 1), Background());
}

TEST_F(Picture, MissingOrShortFileDrawsNothing)
{
    ASSERT_TRUE(QFile::remove(QStringLiteral("car.bmp")));
    OpenConsole();
    EXPECT_EQ(Console().m_nPictureBytes, 0u);
    EXPECT_FALSE(QFile::exists(QStringLiteral("car.bmp")));  // reading never creates it
    ExpectNothingDrawn();

    const QByteArray whole = CarFile();
    for (const qsizetype length : {qsizetype(10), qsizetype(14 + 40), whole.size() - 1}) {
        SCOPED_TRACE(length);
        WriteFile(QStringLiteral("car.bmp"), whole.left(length));
        OpenConsole();
        EXPECT_EQ(Console().m_nPictureBytes, std::size_t(std::max<qsizetype>(0, length - 14)));
        ExpectNothingDrawn();
    }
    EXPECT_TRUE(m_messages->Shown().empty());
}

struct Patch {
    const char* name;
    int offset;  // into the file
    std::uint32_t value;
    int bytes;
};

const Patch kForeign[] = {
    {"another header size", 14, 108, 4},
    {"479 wide", 18, 479, 4},
    {"481 high", 22, 481, 4},
    {"top row first", 22, std::uint32_t(-480), 4},
    {"two planes", 26, 2, 2},
    {"32 bits per pixel", 28, 32, 2},
    {"compressed", 30, 1, 4},
    {"a colour table", 46, 16, 4},
};

TEST_F(Picture, AForeignHeaderDrawsNothing)
{
    const QByteArray whole = CarFile();
    for (const Patch& p : kForeign) {
        SCOPED_TRACE(p.name);
        QByteArray file = whole;
        for (int i = 0; i < p.bytes; ++i)
            file[p.offset + i] = static_cast<char>(p.value >> (8 * i));
        WriteFile(QStringLiteral("car.bmp"), file);
        OpenConsole();
        EXPECT_EQ(Console().m_nPictureBytes, kPictureBytes);
        ExpectNothingDrawn();
    }
}

TEST(PictureFile, ReadsFromOffsetFourteenNoMoreThanAsked)
{
    TemporaryFolder folder;
    QByteArray file(14 + 100, '\0');
    for (int i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i);
    WriteFile(QStringLiteral("p.bin"), file);

    std::uint8_t buffer[64 + 1];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(ReadPicture("p.bin", buffer, 64), 64u);
    EXPECT_EQ(buffer[0], 14);
    EXPECT_EQ(buffer[63], 14 + 63);
    EXPECT_EQ(buffer[64], 0xEE);  // nothing past the buffer

    std::memset(buffer, 0xEE, sizeof buffer);
    WriteFile(QStringLiteral("short.bin"), file.left(14 + 10));
    EXPECT_EQ(ReadPicture("short.bin", buffer, 64), 10u);
    EXPECT_EQ(buffer[10], 0xEE);

    EXPECT_EQ(ReadPicture("missing.bmp", buffer, 64), 0u);
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("folder.bmp")));
    EXPECT_EQ(ReadPicture("folder.bmp", buffer, 64), 0u);
}

TEST(PictureFile, OnlyAFullPlainHeaderIsDrawable)
{
    const QByteArray file = CarFile();
    ASSERT_EQ(file.size(), qsizetype(14 + kPictureBytes));
    const auto* picture = reinterpret_cast<const std::uint8_t*>(file.constData()) + 14;
    EXPECT_TRUE(IsDrawablePicture(picture, kPictureBytes));
    EXPECT_FALSE(IsDrawablePicture(picture, kPictureBytes - 1));
    EXPECT_FALSE(IsDrawablePicture(nullptr, kPictureBytes));
}

// Where the picture comes from: the current folder's car.bmp whenever there is one, even a
// damaged one; else the installed copy beside the program, else the build's.
TEST(PictureFile, TheCurrentFolderWinsThenTheInstalledCopyThenTheBuilds)
{
    struct Case {
        const char* name;
        bool inCurrentFolder;
        const char* beside;  // where a copy lies, relative to the program's folder; null: none
        const char* expected;
    };
    const Case cases[] = {
        {"current folder over installed", true, "../share/korvala/car.bmp", "car.bmp"},
        {"installed", false, "../share/korvala/car.bmp", "share/korvala/car.bmp"},
        {"build tree", false, "../car.bmp", "car.bmp@top"},
        {"nowhere", false, nullptr, "car.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder here;
        QTemporaryDir tree;
        ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("bin")));
        const QString program = tree.filePath(QStringLiteral("bin"));
        if (c.beside) {
            const QString copy = QDir::cleanPath(program + QLatin1Char('/') + QLatin1String(c.beside));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
            WriteFile(copy, CarFile());
        }
        if (c.inCurrentFolder)
            WriteFile(QStringLiteral("car.bmp"), QByteArray("damaged"));

        const QString path = QFile::decodeName(PicturePath(program));
        const QString expected = QString::fromLatin1(c.expected);
        if (expected == QLatin1String("car.bmp"))
            EXPECT_EQ(path, expected);
        else if (expected == QLatin1String("car.bmp@top"))
            EXPECT_EQ(path, tree.filePath(QStringLiteral("car.bmp")));
        else
            EXPECT_EQ(path, tree.filePath(expected));
    }
}

// A console started from the menu keeps its files in ~/Korvala, made on first start.
TEST(UserFolder, CreatedOnFirstStartAndMadeCurrent)
{
    TemporaryFolder start;
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    EXPECT_EQ(EnterUserFolder(), QString());
    EXPECT_EQ(QDir::currentPath(), QDir(home.path()).filePath(QStringLiteral("Korvala")));
    // Second start: the folder is there and stays as it was.
    WriteFile(QStringLiteral("巡逻.rmc"), QByteArray(46836, '\0'));
    QDir::setCurrent(start.Path());
    EXPECT_EQ(EnterUserFolder(), QString());
    EXPECT_TRUE(QFile::exists(QStringLiteral("巡逻.rmc")));

    // A home where the folder cannot be made: said, and the current folder stays.
    WriteFile(start.Path(QStringLiteral("notafolder")), QByteArray("x"));
    qputenv("HOME", start.Path(QStringLiteral("notafolder")).toUtf8());
    QDir::setCurrent(start.Path());
    const QString problem = EnterUserFolder();
    EXPECT_TRUE(problem.contains(QStringLiteral("notafolder/Korvala"))) << problem.toStdString();
    EXPECT_EQ(QDir::currentPath(), QDir(start.Path()).canonicalPath());
    qputenv("HOME", previousHome);
}

// The folder a file was last read from is where the next start from the menu works, while it
// is there; once it is gone, ~/Korvala again.
TEST(UserFolder, TheFolderLastUsedComesBackAtTheNextStart)
{
    TemporaryFolder start;
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString elsewhere = start.Path(QStringLiteral("课堂"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString program = QDir(elsewhere).filePath(QStringLiteral("巡逻.rmc"));
    WriteFile(program, QByteArray(46836, '\0'));

    // Chosen in a 读入 dialog.
    const FileDialogHandler before =
        SetFileDialogHandler([&](const FileDialogRequest&) { return std::optional<QString>(program); });
    CFileDialog dialog(true, "rmc", {}, 0, {});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    SetFileDialogHandler(before);
    EXPECT_EQ(RememberedFolder(), elsewhere);

    QDir::setCurrent(start.Path());
    EXPECT_EQ(EnterUserFolder(), QString());
    EXPECT_EQ(QDir::currentPath(), QDir(elsewhere).canonicalPath());

    QDir::setCurrent(start.Path());
    ASSERT_TRUE(QDir(elsewhere).removeRecursively());
    EXPECT_EQ(EnterUserFolder(), QString());
    EXPECT_EQ(QDir::currentPath(), QDir(home.path()).filePath(QStringLiteral("Korvala")));
    qputenv("HOME", previousHome);
}

}  // namespace
