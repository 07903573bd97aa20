/*
 * Builds small routes and checks both how they are drawn and how they are written to disk. One
 * known program goes through the preview to become a route; its SVG text is parsed back into legs,
 * whose points, colours, total time and distance are compared with values worked out by hand.
 * Further tests cover title escaping, the accounting of a step cut short and the pixels of a PNG.
 * The last ones use real files in temporary folders to pin down what happens to the target:
 * replaced whole, reached through a symbolic link, or refused with a message.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cmath>
#include <fstream>
#include <numbers>
#include <regex>

#include "car/preview.h"
#include "route/route.h"
#include "route/routefile.h"
#include "tests/support/wire.h"

namespace {

using route::RoutePoint;

// Radius of a quarter circle whose arc is 500 mm long: 500 / (π/2) ≈ 318.3. The length is one 1000
// ms step at 0.5 mm per ms, the same as a straight step of that duration.
constexpr double kR = 500.0 / (std::numbers::pi / 2);

struct SvgLeg {
    int group;
    std::string colour;
    std::vector<RoutePoint> points;
};

// The legs of an SVG route: polyline group, stroke and points, in order.
std::vector<SvgLeg> LegsOf(const std::string& svg)
{
    std::vector<SvgLeg> legs;
    // The pattern depends on attribute order (class, data-group, stroke, points) and on a
    // lower-case six-digit colour. A polyline written otherwise is skipped without an error, so
    // callers have to check the number of legs.
    const std::regex leg(
        R"re(<polyline class="leg" data-group="(\d+)"[^>]*stroke="(#[0-9a-f]{6})"[^>]*points="([^"]*)")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), leg); it != std::sregex_iterator(); ++it) {
        SvgLeg l{std::stoi((*it)[1]), (*it)[2], {}};
        // This has to be a named string: the regex iterators below keep pointing into it, and a
        // temporary would be gone before the loop ends.
        const std::string points = (*it)[3];
        const std::regex pair(R"((-?[\d.]+),(-?[\d.]+))");
        for (auto p = std::sregex_iterator(points.begin(), points.end(), pair); p != std::sregex_iterator();
             ++p)
            l.points.push_back({std::stod((*p)[1]), std::stod((*p)[2])});
        legs.push_back(std::move(l));
    }
    return legs;
}

void ExpectNear(const RoutePoint& got, const RoutePoint& want, const char* what)
{
    // A coordinate rounded to one decimal is off by at most 0.05, which this tolerance admits.
    EXPECT_NEAR(got.x, want.x, 0.06) << what;
    EXPECT_NEAR(got.y, want.y, 0.06) << what;
}

// A known program: a square corner, then a quarter arc forward-left.
route::Route KnownRoute()
{
    car::PreviewFile file;
    // Four steps of 1000 ms: forward to (0, 500), a right turn on the spot, forward to (500, 500),
    // then the arc. Tests below rely on these numbers, so a change here shifts points, totals and
    // colours.
    file.groups = {{"corner", {{1, 1000}, {8, 1000}, {1, 1000}}}, {"arc", {{5, 1000}}}};
    return car::PreviewRoute(file);
}

TEST(RouteSvg, KnownProgramDrawsTheExpectedPath)
{
    const route::Route route = KnownRoute();
    const std::string svg = route::RouteSvg(route, "known");
    const std::vector<SvgLeg> legs = LegsOf(svg);
    // Stops the test here on a wrong count, because the checks below index both legs.
    ASSERT_EQ(legs.size(), 2u) << svg;

    EXPECT_EQ(legs[0].group, 1);
    ASSERT_EQ(legs[0].points.size(), 3u);  // the turn in place adds no point
    ExpectNear(legs[0].points[0], {0, 0}, "start");
    ExpectNear(legs[0].points[1], {0, 500}, "after forward");
    ExpectNear(legs[0].points[2], {500, 500}, "after right turn and forward");

    // Facing east at (500, 500), 左前 curves north around (500, 500 + r).
    EXPECT_EQ(legs[1].group, 2);
    // 19 points make 18 chords, which is 5 degrees each when a 90 degree arc is divided evenly.
    ASSERT_EQ(legs[1].points.size(), 19u);
    ExpectNear(legs[1].points.front(), {500, 500}, "arc start");
    // A quarter turn from east to north moves the car one radius along each axis, to about (818.3,
    // 818.3).
    ExpectNear(legs[1].points.back(), {500 + kR, 500 + kR}, "arc end");
    // The end points alone would also fit a straight line. Measuring each point's distance from
    // the centre (500, 500 + r) shows that the points between them lie on the circle.
    for (const RoutePoint& p : legs[1].points)
        EXPECT_NEAR(std::hypot(p.x - 500, p.y - 500 - kR), kR, 0.1);

    EXPECT_NE(legs[0].colour, legs[1].colour);
    // Four steps of 1000 ms give 4.0 seconds, but just three of them cover ground: 3 × 500 mm =
    // 1.50 m. The turn in place adds time and no distance.
    EXPECT_NE(svg.find("known：总时间 4.0 秒，距离 1.50 米"), std::string::npos);
    // SVG's y axis points down while the route's points up, so the drawing is mirrored to keep
    // forward at the top.
    EXPECT_NE(svg.find("<g transform=\"scale(1,-1)\">"), std::string::npos);
}

// The XML reader's complaint about `text`, empty when it is a well-formed document.
std::string XmlFault(const std::string& text)
{
    QXmlStreamReader reader(QByteArray::fromStdString(text));
    // atEnd() also becomes true at the first error, so malformed text ends the loop instead of
    // spinning in it.
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString().toStdString() : std::string();
}

TEST(RouteSvg, TitleIsEscapedAndTheDocumentStaysWellFormed)
{
    // In the broken UTF-8 row, 0xC3 announces a second byte that "(" cannot be, so that one byte
    // is replaced and "(" survives. The tab stays as it is because XML allows it.
    const struct {
        std::string title;
        std::string shown;  // how the title appears in the document
    } table[] = {
        {"a<b&\"c\"", "a&lt;b&amp;&quot;c&quot;"},
        {"x\x01y\x1Bz", "x\uFFFDy\uFFFDz"},  // control bytes XML cannot hold
        {"t\xC3(u", "t\uFFFD(u"},            // broken UTF-8
        {"转弯\t", "转弯\t"},
    };
    for (const auto& row : table) {
        const std::string svg = route::RouteSvg(KnownRoute(), row.title);
        EXPECT_EQ(XmlFault(svg), "") << row.shown;
        // A document that dropped the title would still be well formed, so the exact escaped text
        // is looked for as well.
        EXPECT_NE(svg.find("<title>" + row.shown + "</title>"), std::string::npos) << row.shown;
    }
}

TEST(Route, AbortedStepCountsOnlyWhatWasDriven)
{
    route::Route route;
    route.BeginLeg(1);
    route.AddPartialStep(1, 400);
    // 400 ms at 0.5 mm per ms is 200 mm, straight along y from the starting heading.
    EXPECT_NEAR(route.GetPose().y, 200, 1e-9);
    EXPECT_NEAR(route.DistanceMm(), 200, 1e-9);
    EXPECT_NEAR(route.TotalMs(), 400, 1e-9);
    // A step cut short still counts as one step.
    EXPECT_EQ(route.Steps(), 1);
}

TEST(RouteFile, PngShowsEachGroupsColour)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("route.png");
    std::string error;
    ASSERT_TRUE(route::WriteRouteFile(KnownRoute(), "known", path.toStdString(), &error)) << error;
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(800, 800));
    int first = 0, second = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Masking off the alpha byte leaves the colour alone to compare. Pixels blended with
            // the background at a line's edge do not match and are not counted.
            const QRgb px = image.pixel(x, y) & 0xFFFFFF;
            first += px == (route::LegColour(1).rgb() & 0xFFFFFF);
            second += px == (route::LegColour(2).rgb() & 0xFFFFFF);
        }
    EXPECT_GT(first, 100);
    EXPECT_GT(second, 100);
}

TEST(RouteFile, RefusesOtherExtensionsAndUnwritablePaths)
{
    std::string error;
    EXPECT_FALSE(route::WriteRouteFile(KnownRoute(), "", "/tmp/route.txt", &error));
    // The message quotes the path as given and names the reason, so its wording is part of what
    // callers see.
    EXPECT_EQ(error, "无法写入“/tmp/route.txt”：路线文件的名字须以 .svg 或 .png 结尾");
    EXPECT_FALSE(route::WriteRouteFile(KnownRoute(), "", "/nonexistent-dir/route.svg", &error));
    EXPECT_EQ(error, "无法写入“/nonexistent-dir/route.svg”：文件不存在");
}

std::string Contents(const std::string& path)
{
    // Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened
    // reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RouteFile, ReplacesTheFileWholeInsteadOfRewritingItInPlace)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("route.svg").toStdString();
    const std::string other = dir.filePath("other-name.svg").toStdString();
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // second name is made.
    std::ofstream(path) << "old drawing";
    // A hard link gives the same file a second name. Replacing the first name leaves the old
    // content reachable through the second, which tells replacement from rewriting.
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    std::string error;
    ASSERT_TRUE(route::WriteRouteFile(KnownRoute(), "", path, &error)) << error;
    EXPECT_EQ(Contents(path), route::RouteSvg(KnownRoute(), ""));
    // A file rewritten in place would have changed under its other name too.
    EXPECT_EQ(Contents(other), "old drawing");
    // Nothing is left behind beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

TEST(RouteFile, LinkIsFollowedAndNameThatIsNoRegularFileIsLeftAlone)
{
    QTemporaryDir dir;
    const std::string real = dir.filePath("real.svg").toStdString();
    const std::string link = dir.filePath("link.svg").toStdString();
    std::ofstream(real) << "old";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    std::string error;
    ASSERT_TRUE(route::WriteRouteFile(KnownRoute(), "", link, &error)) << error;
    EXPECT_EQ(Contents(real), route::RouteSvg(KnownRoute(), ""));
    // Putting a new file in place of the link itself would have turned it into a regular file and
    // left the real one old.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());

    const std::string fifo = dir.filePath("fifo.svg").toStdString();
    // Both names end in .svg, so the extension rule cannot be the cause of the refusal.
    const std::string folder = dir.filePath("folder.svg").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {fifo, folder}) {
        EXPECT_FALSE(route::CheckRouteTarget(path, &error)) << path;
        EXPECT_FALSE(route::WriteRouteFile(KnownRoute(), "", path, &error)) << path;
        EXPECT_EQ(error, "无法写入“" + path + "”：不是普通文件");
    }
    struct stat st {};
    // The refused writes must leave both entries the kind they were: neither replaced by a drawing
    // nor removed.
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
