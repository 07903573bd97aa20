// Routes of whole programs: where the car ends and what the program costs in time and
// distance, the estimate of where it is during a group, and the legend and scale bar.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstring>
#include <memory>
#include <regex>

#include "pose_table.h"
#include "route/groups.h"
#include "route/legend.h"
#include "script/records.h"

namespace {

using route::Pose;
using route::RouteGroup;
using routetest::kR;
using routetest::kStart;

// Heading difference folded into [-180, 180).
double AngleBetween(double a, double b)
{
    return std::remainder(a - b, 360.0);
}

void ExpectPose(const Pose& got, const Pose& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 0.01) << what;
    EXPECT_NEAR(got.y, want.y, 0.01) << what;
    EXPECT_NEAR(AngleBetween(got.heading, want.heading), 0.0, 0.01) << what;
}

// The pose reached by carrying out, from `at`, the same move a table case makes from the
// start pose: its displacement turned into `at`'s frame.
Pose Compose(const Pose& at, const routetest::PoseCase& c)
{
    const double forward = c.to.y - kStart.y, left = -(c.to.x - kStart.x);
    const double h = at.heading * std::numbers::pi / 180;
    return {at.x + forward * std::cos(h) - left * std::sin(h),
            at.y + forward * std::sin(h) + left * std::cos(h),
            std::fmod(at.heading + c.to.heading - kStart.heading + 720, 360)};
}

std::vector<routetest::PoseCase> CasesFromStart()
{
    std::vector<routetest::PoseCase> cases;
    for (const routetest::PoseCase& c : routetest::kPoseCases)
        if (c.from.x == kStart.x && c.from.y == kStart.y && c.from.heading == kStart.heading)
            cases.push_back(c);
    return cases;
}

TEST(ProgramRoute, EachTableStepAsAProgramEndsAtItsPose)
{
    for (const routetest::PoseCase& c : CasesFromStart()) {
        const route::Route route =
            route::RouteOfGroups({{c.name, {{c.code, static_cast<std::uint16_t>(c.ms)}}}});
        ExpectPose(route.GetPose(), c.to, c.name);
        EXPECT_NEAR(route.TotalMs(), c.ms, 1e-9) << c.name;
        EXPECT_NEAR(route.DistanceMm(), c.mm, 1e-9) << c.name;
    }
}

TEST(ProgramRoute, WholeTableInOneProgramChainsThePoses)
{
    // One group per table step, every second group holding its step twice: each group
    // must start where the one before ended.
    std::vector<RouteGroup> groups;
    Pose want = kStart;
    double ms = 0, mm = 0;
    int n = 0;
    for (const routetest::PoseCase& c : CasesFromStart()) {
        const int times = ++n % 2 ? 1 : 2;
        RouteGroup g{c.name, {}};
        for (int i = 0; i < times; ++i) {
            g.steps.push_back({c.code, static_cast<std::uint16_t>(c.ms)});
            want = Compose(want, c);
            ms += c.ms;
            mm += c.mm;
        }
        groups.push_back(g);
    }
    const route::Route route = route::RouteOfGroups(groups);
    ExpectPose(route.GetPose(), want, "end of the table program");
    EXPECT_NEAR(route.TotalMs(), ms, 1e-6);
    EXPECT_NEAR(route.DistanceMm(), mm, 1e-6);
    ASSERT_EQ(route.Legs().size(), groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(route.Legs()[i].group, static_cast<int>(i + 1));
        EXPECT_EQ(route.Legs()[i].name, groups[i].name);
    }
}

struct ProgramCase {
    const char* name;
    std::vector<RouteGroup> groups;
    Pose end;
    double ms;
    double mm;
};

TEST(ProgramRoute, TableOfPrograms)
{
    const ProgramCase table[] = {
        {"Empty", {}, kStart, 0, 0},
        {"EmptyGroupsOnly", {{"a", {}}, {"b", {}}}, kStart, 0, 0},
        {"Square",
         {{"1", {{1, 1000}, {8, 1000}}},
          {"2", {{1, 1000}, {8, 1000}}},
          {"3", {{1, 1000}, {8, 1000}}},
          {"4", {{1, 1000}, {8, 1000}}}},
         kStart,
         8000,
         2000},
        {"EmptyGroupBetween", {{"f", {{1, 1000}}}, {"", {}}, {"b", {{2, 400}}}}, {0, 300, 90}, 1400, 700},
        {"ArcThenStraight", {{"arc", {{5, 1000}}}, {"on", {{1, 1000}}}}, {-kR - 500, kR, 180}, 2000, 1000},
        {"OutputsAndStopsTakeTime",
         {{"lamp", {{0x10, 1000}, {0, 500}}}, {"go", {{1, 200}}}},
         {0, 100, 90},
         1700,
         100},
        {"ReverseArcs", {{"l", {{6, 1000}}}, {"r", {{10, 1000}}}}, {-2 * kR, -2 * kR, 90}, 2000, 1000},
        {"LongestDuration", {{"far", {{1, 65535}}}}, {0, 32767.5, 90}, 65535, 32767.5},
    };
    for (const ProgramCase& c : table) {
        const route::Route route = route::RouteOfGroups(c.groups);
        ExpectPose(route.GetPose(), c.end, c.name);
        EXPECT_NEAR(route.TotalMs(), c.ms, 1e-9) << c.name;
        EXPECT_NEAR(route.DistanceMm(), c.mm, 1e-6) << c.name;
        EXPECT_EQ(route.Legs().size(), c.groups.size()) << c.name;
        double sum = 0;
        for (const RouteGroup& g : c.groups)
            sum += route::GroupMs(g);
        EXPECT_NEAR(sum, c.ms, 1e-9) << c.name;
    }
}

TEST(ProgramRoute, PoseInAGroupFollowsTheClock)
{
    const std::vector<RouteGroup> square = {
        {"1", {{1, 1000}, {8, 1000}}}, {"2", {{1, 1000}, {8, 1000}}}, {"empty", {}}, {"3", {{5, 1000}}}};
    const struct {
        int index;
        double ms;
        Pose want;
    } table[] = {
        {0, 0, kStart},
        {0, -50, kStart},  // a clock read just before the send
        {0, 500, {0, 250, 90}},
        {0, 1500, {0, 500, 45}},
        {0, 2000, {0, 500, 0}},
        {0, 99999, {0, 500, 0}},  // the car waits at the group's end for the next
        {1, 0, {0, 500, 0}},
        {1, 500, {250, 500, 0}},
        {1, 1500, {500, 500, 315}},
        {2, 0, {500, 500, 270}},
        {2, 700, {500, 500, 270}},
        // Facing south, 左前 curves east around (500 + r, 500).
        {3, 500, {500 + kR - kR * std::sqrt(0.5), 500 - kR * std::sqrt(0.5), 315}},
        {3, 1000, {500 + kR, 500 - kR, 0}},
        {9, 0, {500 + kR, 500 - kR, 0}},  // beyond the last group: its end
    };
    for (const auto& row : table)
        ExpectPose(route::PoseInGroup(square, row.index, row.ms), row.want,
                   "group " + std::to_string(row.index) + " at " + std::to_string(row.ms) + " ms");
}

TEST(ProgramRoute, ProgramEndsWhereItsLastGroupEnds)
{
    const std::vector<RouteGroup> groups = {{"a", {{9, 700}, {2, 300}}}, {"b", {{6, 1200}, {4, 100}}}};
    const int last = static_cast<int>(groups.size()) - 1;
    ExpectPose(route::PoseInGroup(groups, last, route::GroupMs(groups.back())),
               route::RouteOfGroups(groups).GetPose(), "end");
}

// Another car's kinematics (a car profile's): a car that drives half as fast straight ahead is
// half as far into each group and at the end.
TEST(ProgramRoute, PoseInGroupMovesByTheCarItIsGiven)
{
    const std::vector<RouteGroup> groups = {{"a", {{1, 1000}}}, {"b", {{1, 2000}}}};
    const route::AdvanceFn halfSpeed = [](const route::Pose& from, std::uint16_t code, double ms) {
        return route::Advance(from, code, ms / 2);
    };
    ExpectPose(route::PoseInGroup(groups, 0, 1000, halfSpeed), {0, 250, 90}, "end of a");
    ExpectPose(route::PoseInGroup(groups, 1, 1000, halfSpeed), {0, 500, 90}, "halfway into b");
    ExpectPose(route::PoseInGroup(groups, 1, 1000), {0, 1000, 90}, "the built-in car");
}

TEST(Legend, NamedLegsOnlyWithNumberAndName)
{
    const route::Route program =
        route::RouteOfGroups({{"转弯", {{4, 1000}}}, {"直行 & 回", {{1, 500}}}, {"", {}}});
    const std::vector<route::LegendEntry> legend = route::LegendEntries(program);
    ASSERT_EQ(legend.size(), 3u);
    EXPECT_EQ(legend[0].text, "1 转弯");
    EXPECT_EQ(legend[1].text, "2 直行 & 回");
    EXPECT_EQ(legend[2].text, "3 ");
    EXPECT_EQ(legend[2].group, 3);

    // The live car's frames have no names and no legend.
    route::Route frames;
    frames.BeginLeg(1);
    frames.AddStep({1, 100});
    EXPECT_TRUE(route::LegendEntries(frames).empty());
}

TEST(ScaleBar, RoundLengthsInMillimetresAndMetres)
{
    const struct {
        double most, mm;
        const char* text;
    } table[] = {
        {1234, 1000, "1 米"},   {2999, 2000, "2 米"}, {7000, 5000, "5 米"}, {999, 500, "500 毫米"},
        {100, 100, "100 毫米"}, {45, 20, "20 毫米"},  {0.5, 1, "1 毫米"},   {25000, 20000, "20 米"},
    };
    for (const auto& row : table) {
        EXPECT_DOUBLE_EQ(route::ScaleBarMm(row.most), row.mm) << row.most;
        EXPECT_EQ(route::ScaleBarText(route::ScaleBarMm(row.most)), row.text) << row.most;
    }
}

TEST(RouteSvg, LegendAndScaleBar)
{
    const route::Route program =
        route::RouteOfGroups({{"转弯", {{4, 1000}, {1, 2000}}}, {"<回>", {{2, 1000}}}, {"空", {}}});
    const std::string svg = route::RouteSvg(program, "测试");
    const std::regex entry(R"re(<text class="legend-entry" data-group="(\d+)"[^>]*>([^<]*)</text>)re");
    std::vector<std::string> texts;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), entry); it != std::sregex_iterator(); ++it)
        texts.push_back((*it)[1].str() + "|" + (*it)[2].str());
    EXPECT_EQ(texts, (std::vector<std::string>{"1|1 转弯", "2|2 &lt;回&gt;", "3|3 空"})) << svg;

    // The bar: a round length, at most three tenths of the drawing, as long as it says.
    std::smatch bar;
    ASSERT_TRUE(std::regex_search(
        svg, bar,
        std::regex(
            R"re(<g id="scale-bar" data-mm="([\d.]+)">\s*<line x1="(-?[\d.]+)"[^>]*x2="(-?[\d.]+)")re")))
        << svg;
    const double mm = std::stod(bar[1]);
    EXPECT_NEAR(std::stod(bar[3]) - std::stod(bar[2]), mm, 0.11);
    EXPECT_TRUE(mm == 500 || mm == 1000 || mm == 200) << mm;  // the route spans about 1.4 m
    EXPECT_NE(svg.find(route::ScaleBarText(mm)), std::string::npos);

    // No legend for a route without names.
    route::Route frames;
    frames.BeginLeg(1);
    frames.AddStep({1, 100});
    EXPECT_EQ(route::RouteSvg(frames, "").find("legend"), std::string::npos);
    EXPECT_NE(route::RouteSvg(frames, "").find("scale-bar"), std::string::npos);
}

// Pixels of `colour` in the columns from `x0` to `x1`.
int CountColour(const QImage& image, QColor colour, int x0, int x1)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x < x1; ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF);
    return n;
}

TEST(PaintRoute, LegendColumnShowsEveryGroupsColourAndHighlightStandsOut)
{
    // Both legs run straight north from the start, so the right part of the picture holds
    // nothing of the route itself: any group colour there is the legend's.
    const route::Route program = route::RouteOfGroups({{"北", {{1, 1000}}}, {"再北", {{1, 1000}}}});
    QImage plain(600, 400, QImage::Format_RGB32);
    QImage lit(600, 400, QImage::Format_RGB32);
    for (QImage* image : {&plain, &lit}) {
        QPainter painter(image);
        route::LiveState live;
        live.highlight = image == &lit ? 2 : 0;
        route::PaintRoute(painter, QRectF(image->rect()), program, live, "caption");
    }
    EXPECT_GT(CountColour(plain, route::LegColour(1), 450, 600), 10);
    EXPECT_GT(CountColour(plain, route::LegColour(2), 450, 600), 10);
    // The highlighted leg is drawn wider; the other fades and keeps little of its full colour.
    EXPECT_GT(CountColour(lit, route::LegColour(2), 0, 450), CountColour(plain, route::LegColour(2), 0, 450));
    EXPECT_LT(CountColour(lit, route::LegColour(1), 0, 450),
              CountColour(plain, route::LegColour(1), 0, 450) / 2);
}

}  // namespace

namespace {

// A live view's paint into an image of `size`, at `at` inside it, as a window paints.
QImage LivePaint(const route::Route& route, const route::LiveState& live, QSize size, QPoint at,
                 route::RouteBackdrop* backdrop)
{
    QImage image(size + QSize(at.x(), at.y()), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    route::PaintRoute(painter, QRectF(QPointF(at), QSizeF(size)), route, live,
                      QStringLiteral("控制程序 巡逻"), backdrop);
    return image;
}

}  // namespace

TEST(RouteBackdrop, ALiveViewPaintedOverItShowsWhatAFullPaintShows)
{
    const std::vector<RouteGroup> patrol = {
        {"出发", {{1, 1500}, {4, 800}}}, {"绕行", {{8, 1200}, {1, 600}}}, {"回", {{2, 900}, {7, 700}}}};
    // The same number of legs and the same time, turning the other way.
    const std::vector<RouteGroup> mirrored = {
        {"出发", {{1, 1500}, {6, 800}}}, {"绕行", {{9, 1200}, {1, 600}}}, {"回", {{2, 900}, {3, 700}}}};
    route::Route route = route::RouteOfGroups(patrol);
    route::RouteBackdrop backdrop;
    const auto at = [&](int index, double ms, int highlight) {
        route::LiveState live;
        live.pose = route::PoseInGroup(patrol, index, ms);
        live.highlight = highlight;
        return live;
    };
    // In turn on one backdrop, as a run repaints: what it kept must never show through stale.
    const struct {
        const char* name;
        route::LiveState live;
        QSize size;
        QPoint at;
        bool changeRoute;
    } steps[] = {
        {"idle, nothing chosen", at(0, 0, 0), {420, 380}, {0, 0}, false},
        {"group 1 sent", at(0, 700, 1), {420, 380}, {0, 0}, false},
        {"the car further on", at(0, 2000, 1), {420, 380}, {0, 0}, false},
        {"group 2 sent", at(1, 300, 2), {420, 380}, {0, 0}, false},
        {"group 3, the window moved in its parent", at(2, 100, 3), {420, 380}, {9, 5}, false},
        {"the window resized", at(2, 900, 3), {500, 330}, {0, 0}, false},
        {"the run over", at(2, 99999, 0), {500, 330}, {0, 0}, false},
        {"another program", at(1, 0, 2), {500, 330}, {0, 0}, true},
    };
    for (const auto& s : steps) {
        if (s.changeRoute) {
            route = route::RouteOfGroups(mirrored);
            backdrop.Invalidate();
        }
        const QImage full = LivePaint(route, s.live, s.size, s.at, nullptr);
        EXPECT_EQ(LivePaint(route, s.live, s.size, s.at, &backdrop), full) << s.name;
    }
    // The group that stands out is what changes the drawing, not the same picture throughout.
    EXPECT_NE(LivePaint(route, at(0, 0, 1), {420, 380}, {0, 0}, nullptr),
              LivePaint(route, at(0, 0, 2), {420, 380}, {0, 0}, nullptr));
}

// A program record as the route sees it: the groups from the one asked for, each named in
// UTF-8 with the steps its count names and never more than a group holds.
TEST(ProgramRoute, GroupsOfAProgramRecord)
{
    auto program = std::make_unique<ProgramRecord>();
    std::memset(program.get(), 0, sizeof *program);
    program->header.count = 3;
    const char* names[3] = {"\xBC\xD7", "\xD2\xD2", "\xB1\xFB"};  // 甲 乙 丙 in GBK
    for (int g = 0; g < 3; ++g) {
        std::strcpy(program->slots[g].header.name, names[g]);
        program->slots[g].header.count =
            g == 2 ? 40 : static_cast<std::uint32_t>(g + 1);  // 40: claims too many
        for (int i = 0; i < kGroupSlots; ++i) {
            program->slots[g].slots[i].code = 1;
            program->slots[g].slots[i].durationMs = static_cast<std::uint16_t>(100 * (g + 1) + i);
        }
    }
    const std::vector<route::RouteGroup> all = route::RouteGroupsOf(*program);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (route::RouteGroup{"甲", {{1, 100}}}));
    EXPECT_EQ(all[1], (route::RouteGroup{"乙", {{1, 200}, {1, 201}}}));
    EXPECT_EQ(all[2].name, "丙");
    EXPECT_EQ(all[2].steps.size(), static_cast<std::size_t>(kGroupSlots));
    const std::vector<route::RouteGroup> fromSecond = route::RouteGroupsOf(*program, 1);
    ASSERT_EQ(fromSecond.size(), 2u);
    EXPECT_EQ(fromSecond[0], all[1]);
    EXPECT_TRUE(route::RouteGroupsOf(*program, 3).empty());
}
