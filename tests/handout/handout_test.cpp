// The handout as a reader of the PDF sees it: its text through pdftotext (the moves, each
// group's time and distance, the totals, the car and the date), its fonts through pdffonts, and
// its first page rendered by pdftoppm, where the marks of the waypoints or the group ends must
// stand where the stated scale puts them.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <variant>

#include "desktop/chinese.h"
#include "handout/handout.h"
#include "script/directions.h"
#include "script/words.h"
#include "tests/plan/plan_fixture.h"
#include "tests/support/pdftools.h"

namespace {

using route::RouteGroup;
using route::Step;

constexpr std::uint16_t kFwd = direction::kForward;
constexpr std::uint16_t kBack = direction::kBackward;
constexpr std::uint16_t kRight = direction::kRight;

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The built-in car with its 前 at `mmPerS`.
profile::CarProfile SlowCar(double mmPerS)
{
    profile::CarProfile car = profile::BuiltIn();
    car.name = "慢车";
    for (profile::DirectionFigures& d : car.directions)
        if (d.code == kFwd)
            d.speedMmPerS.value = mmPerS;
    return car;
}

class HandoutTest : public ::testing::Test {
protected:
    QString Write(const handout::Handout& what, const QString& name = QStringLiteral("h.pdf"))
    {
        const QString path = m_dir.filePath(name);
        const std::string refused =
            handout::WriteHandout(QFile::encodeName(path).toStdString(), name.toStdString(), what);
        EXPECT_EQ(refused, "");
        return path;
    }
    QTemporaryDir m_dir;
};

// --- the text ---

struct TextCase {
    const char* what;
    profile::CarProfile car;
    std::vector<RouteGroup> groups;
    std::vector<const char*> shown;  // each somewhere in the text
};

TEST_F(HandoutTest, TheTextHoldsEachMoveEachGroupsTimeAndDistanceTheTotalsTheCarAndTheDate)
{
    const std::vector<RouteGroup> lesson = {
        {"出发", {{kFwd, 2000}, {kRight, 1000}}},
        {"回来", {{kBack, 1500}}},
        {"", {{0x30, 700}}},  // outputs 1 and 2: no move, but time
    };
    const TextCase cases[] = {
        {"the built-in car: 500 mm/s",
         profile::BuiltIn(),
         lesson,
         {"向前 2000 毫秒", "向右 1000 毫秒", "向后 1500 毫秒", "输出 1+2 700 毫秒",
          "1 出发：3.0 秒，1.00 米", "2 回来：1.5 秒，0.75 米", "3：0.7 秒，0.00 米",
          "总时间 5.2 秒，距离 1.75 米", "内置车型"}},
        // 前 400 mm/s after a lag of 50 ms: 2000 ms drive 780 mm; 后 300 mm/s after 40 ms: 438 mm.
        {"a measured car, its spreads known",
         plantest::TestCar(),
         lesson,
         {"向前 2000 毫秒", "1 出发：3.0 秒，0.78 米", "2 回来：1.5 秒，0.44 米",
          "总时间 5.2 秒，距离 1.22 米", "测试车", "终点误差约 ±"}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        handout::Handout what;
        what.groups = c.groups;
        what.car = c.car;
        what.title = "第一课：门口到桌子";
        what.date = QDate(2027, 1, 3);
        const QString pdf = Write(what);
        const QString text = pdftest::Text(pdf);
        ASSERT_FALSE(text.isEmpty()) << "pdftotext read nothing";
        for (const char* s : c.shown)
            EXPECT_TRUE(text.contains(U(s))) << s << "\nin:\n" << text.toStdString();
        EXPECT_TRUE(text.contains(U("第一课：门口到桌子")));
        EXPECT_TRUE(text.contains(U("2027 年 1 月 3 日")));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("1 : \\d+")).match(text).hasMatch())
            << "no scale stated";
        // A lesson this size is one A4 page.
        EXPECT_EQ(pdftest::Pages(pdf), 1);
        EXPECT_TRUE(QString::fromUtf8(pdftest::Run(QStringLiteral("pdfinfo"), {pdf}))
                        .contains(QStringLiteral("(A4)")));
    }
}

// Every word inside its page, clear of the margins' outer half: nothing runs off the paper.
void ExpectAllOnThePaper(const QString& pdf)
{
    const std::vector<pdftest::Word> words = pdftest::Words(pdf);
    ASSERT_FALSE(words.empty());
    const double margin = 7.5 / 25.4 * 72;  // points
    for (const pdftest::Word& w : words) {
        const QRectF paper(QPointF(margin, margin), w.pageSize - QSizeF(2 * margin, 2 * margin));
        EXPECT_TRUE(paper.contains(w.box))
            << "page " << w.page << ": " << w.text.toStdString() << " at " << w.box.x() << "," << w.box.y()
            << " to " << w.box.right() << "," << w.box.bottom();
    }
}

TEST_F(HandoutTest, LongNamesGoOnOverLinesWithNothingCut)
{
    // Names longer than a line of the page: the title, the car's, a group's.
    QString title, car, group;
    for (int i = 0; i < 40; ++i) {
        title += QChar(0x4E00 + i);
        car += QChar(0x5000 + i);
        group += QString(QChar(0x6000 + i)) + QChar(0x6100 + i);
    }
    handout::Handout what;
    what.title = title.toStdString();
    what.car = profile::BuiltIn();
    what.car.name = car.repeated(2).left(64).toStdString();
    what.groups = {{group.toStdString(), {{kFwd, 2000}}}};
    what.date = QDate(2027, 1, 3);
    const QString pdf = Write(what);
    const QString text = pdftest::Text(pdf).remove(QLatin1Char('\n'));
    for (const std::string& name : {what.title, what.car.name, what.groups[0].name})
        EXPECT_TRUE(text.contains(QString::fromStdString(name))) << name << "\nin:\n" << text.toStdString();
    ExpectAllOnThePaper(pdf);
}

TEST_F(HandoutTest, TheTextIsInAChineseFontEmbedded)
{
    handout::Handout what;
    what.groups = {{"出发", {{kFwd, 2000}}}};
    what.title = "讲义";
    what.date = QDate(2027, 1, 3);
    const QString pdf = Write(what);
    const std::vector<pdftest::FontRow> fonts = pdftest::Fonts(pdf);
    ASSERT_FALSE(fonts.empty()) << "no font: the text was drawn as something else than text";
    const QString family = desktop::DocumentChineseFamily().remove(QLatin1Char(' ')).toLower();
    ASSERT_FALSE(family.isEmpty()) << "no Chinese font on this machine (tools/deps installs fonts-noto-cjk)";
    bool chinese = false;
    for (const pdftest::FontRow& f : fonts) {
        SCOPED_TRACE(f.name.toStdString());
        EXPECT_TRUE(f.embedded) << "a reader without the font would show something else";
        EXPECT_NE(f.type, QStringLiteral("Type 3")) << "glyphs as drawings";
        chinese = chinese || f.name.toLower().contains(family);
    }
    EXPECT_TRUE(chinese) << family.toStdString() << " is not among the PDF's fonts";
}

// --- the drawing ---

// The centres of the marks drawn in the handout's mark colour: each patch of pixels of that
// colour (antialiased edges left out), in image pixels.
std::vector<QPointF> MarkCentres(const QImage& page)
{
    const QImage image = page.convertToFormat(QImage::Format_RGB32);
    const QColor mark(handout::kMarkRgb);
    const auto isMark = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - mark.red()) <= 40 && std::abs(c.green() - mark.green()) <= 40 &&
               std::abs(c.blue() - mark.blue()) <= 40;
    };
    std::vector<char> seen(static_cast<std::size_t>(image.width()) * image.height(), 0);
    std::vector<QPointF> centres;
    for (int y0 = 0; y0 < image.height(); ++y0)
        for (int x0 = 0; x0 < image.width(); ++x0) {
            if (seen[y0 * image.width() + x0] || !isMark(x0, y0))
                continue;
            std::vector<QPoint> stack{{x0, y0}};
            seen[y0 * image.width() + x0] = 1;
            double sx = 0, sy = 0;
            int n = 0;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                sx += p.x();
                sy += p.y();
                ++n;
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= image.width() || q.y() >= image.height() ||
                        seen[q.y() * image.width() + q.x()] || !isMark(q.x(), q.y()))
                        continue;
                    seen[q.y() * image.width() + q.x()] = 1;
                    stack.push_back(q);
                }
            }
            if (n >= 4)  // a speck of blended colour is no mark
                centres.emplace_back(sx / n + 0.5, sy / n + 0.5);
        }
    return centres;
}

// Whether pixels of `colour` lie between `inner` and `outer` pixels of `centre`.
bool InkAround(const QImage& page, QPointF centre, double inner, double outer, const QColor& colour)
{
    for (int y = static_cast<int>(centre.y() - outer); y <= centre.y() + outer; ++y)
        for (int x = static_cast<int>(centre.x() - outer); x <= centre.x() + outer; ++x) {
            const double r = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            if (r < inner || r > outer || !page.rect().contains(x, y))
                continue;
            const QColor c = page.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= 30 && std::abs(c.green() - colour.green()) <= 30 &&
                std::abs(c.blue() - colour.blue()) <= 30)
                return true;
        }
    return false;
}

// The N of the "1 : N" the handout states.
double StatedScale(const QString& text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("1 : ([0-9.]+)")).match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// The length the scale bar says it stands for, in millimetres of floor: its label, a line of its
// own ("1 米", "500 毫米").
double StatedBarMm(const QString& text)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^([0-9.]+) ?(米|毫米)$"), QRegularExpression::MultilineOption)
            .match(text);
    if (!m.hasMatch())
        return 0.0;
    return m.captured(1).toDouble() * (m.captured(2) == QStringLiteral("米") ? 1000.0 : 1.0);
}

// The longest run of black pixels along a row: the scale bar (the grid, the floor's outline and
// the legs are lighter or coloured, and no text is as wide).
int LongestBlackRun(const QImage& page)
{
    int longest = 0;
    for (int y = 0; y < page.height(); ++y) {
        int run = 0;
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            run = (c.red() < 0x30 && c.green() < 0x30 && c.blue() < 0x30) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

struct DrawingCase {
    const char* what;
    handout::Handout handout;
    std::vector<route::RoutePoint> marks;  // on the floor, millimetres, y up
};

plan::Plan SquarePlan()
{
    plan::Plan p;
    p.name = "正方形";
    p.floorWidthMm = 3000;
    p.floorDepthMm = 2000;
    p.start = {1000, 500, 90};
    p.waypoints = {{1000, 1500, plan::LegMark::Straight, "门口"},
                   {2000, 1500, plan::LegMark::Straight, ""},
                   {2000, 500, plan::LegMark::Straight, "桌子"},
                   {1000, 500, plan::LegMark::Straight, ""}};
    return p;
}

// The square's legs on the built-in car: up a metre, then three times a right turn and a metre.
const std::vector<RouteGroup> kSquare = {{"门口", {{kFwd, 2000}}},
                                         {"第 2 段", {{kRight, 1000}, {kFwd, 2000}}},
                                         {"桌子", {{kRight, 1000}, {kFwd, 2000}}},
                                         {"第 4 段", {{kRight, 1000}, {kFwd, 2000}}}};
// Up a metre; right and half a metre; right and a metre and a half, past the start.
const std::vector<RouteGroup> kHook = {
    {"a", {{kFwd, 2000}}}, {"b", {{kRight, 1000}, {kFwd, 1000}}}, {"c", {{kRight, 1000}, {kFwd, 3000}}}};

std::vector<DrawingCase> DrawingCases()
{
    handout::Handout square;
    square.plan = SquarePlan();
    square.groups = kSquare;
    // The same square driven from a start facing east, along the floor's bottom edge first.
    handout::Handout east;
    east.plan = SquarePlan();
    east.plan->start = {500, 500, 0};
    east.plan->waypoints = {{1500, 500, plan::LegMark::Straight, ""},
                            {1500, -500, plan::LegMark::Straight, ""},
                            {500, -500, plan::LegMark::Straight, ""},
                            {500, 500, plan::LegMark::Straight, ""}};
    east.groups = kSquare;
    // The square as the planner compiles it for a measured car (lags, slower turns).
    handout::Handout compiled;
    compiled.plan = SquarePlan();
    compiled.car = plantest::TestCar();
    const auto result = plan::Compile(*compiled.plan, compiled.car);
    if (const auto* program = std::get_if<plan::Compiled>(&result))
        compiled.groups = program->groups;
    EXPECT_EQ(compiled.groups.size(), 4u) << "the square did not compile";
    handout::Handout hook;
    hook.groups = kHook;
    handout::Handout slow = hook;
    slow.car = SlowCar(250);
    // A program across ten metres: the scale is another, the marks still where it says.
    handout::Handout far;
    far.groups = {{"", {{kFwd, 20000}}}, {"", {{kRight, 1000}, {kFwd, 8000}}}};
    return {
        {"a plan's square of waypoints", square, {{1000, 1500}, {2000, 1500}, {2000, 500}, {1000, 500}}},
        {"a plan compiled for a measured car",
         compiled,
         {{1000, 1500}, {2000, 1500}, {2000, 500}, {1000, 500}}},
        {"a plan whose start faces east", east, {{1500, 500}, {1500, -500}, {500, -500}, {500, 500}}},
        {"a program's group ends, built-in car", hook, {{0, 1000}, {500, 1000}, {500, -500}}},
        {"the same program on a car of half the speed ahead", slow, {{0, 500}, {250, 500}, {250, -250}}},
        {"ten metres of route", far, {{0, 10000}, {4000, 10000}}},
    };
}

TEST_F(HandoutTest, TheMarksStandWhereTheStatedScalePutsThem)
{
    constexpr int kDpi = 150;
    for (DrawingCase& c : DrawingCases()) {
        SCOPED_TRACE(c.what);
        c.handout.title = "路线";
        c.handout.date = QDate(2027, 1, 3);
        const QString pdf = Write(c.handout);
        const QString text = pdftest::Text(pdf);
        const double n = StatedScale(text);
        ASSERT_GT(n, 0.0) << "no scale stated";
        const QImage page = pdftest::Render(pdf, 1, kDpi);
        ASSERT_FALSE(page.isNull()) << "pdftoppm rendered nothing";
        // The scale bar is as long as the scale makes what it says.
        const double barMm = StatedBarMm(text);
        ASSERT_GT(barMm, 0.0) << "no scale bar's length stated in:\n" << text.toStdString();
        EXPECT_NEAR(LongestBlackRun(page), barMm / n * kDpi / 25.4, 2.0) << barMm << " mm at 1 : " << n;
        const std::vector<QPointF> found = MarkCentres(page);
        ASSERT_EQ(found.size(), c.marks.size());

        // Where the marks must be, about their middle: the floor's millimetres at 1 : n, y up.
        const double px = kDpi / 25.4 / n;
        QPointF foundMid, floorMid;
        for (std::size_t i = 0; i < found.size(); ++i) {
            foundMid += found[i] / found.size();
            floorMid += QPointF(c.marks[i].x, c.marks[i].y) / c.marks.size();
        }
        for (std::size_t i = 0; i < c.marks.size(); ++i) {
            const QPointF want =
                foundMid + QPointF((c.marks[i].x - floorMid.x()) * px, -(c.marks[i].y - floorMid.y()) * px);
            double nearest = 1e9;
            for (const QPointF& f : found)
                nearest = std::min(nearest, std::hypot(f.x() - want.x(), f.y() - want.y()));
            EXPECT_LT(nearest, 1.5) << "mark " << i + 1 << " wanted at " << want.x() << "," << want.y();
            // The route reaches the mark: its leg's colour comes out from under it.
            if (c.handout.plan) {
                EXPECT_TRUE(
                    InkAround(page, want, 1.5 * kDpi / 25.4, 3.0 * kDpi / 25.4, route::LegColour(int(i) + 1)))
                    << "leg " << i + 1 << " does not reach its waypoint";
            }
        }
    }
}

TEST_F(HandoutTest, APlansWaypointsAreNamedOnTheDrawing)
{
    handout::Handout what;
    what.plan = SquarePlan();
    what.groups = kSquare;
    what.title = "正方形";
    what.date = QDate(2027, 1, 3);
    const QString text = pdftest::Text(Write(what));
    for (const char* label : {"1 门口", "3 桌子"})
        EXPECT_TRUE(text.contains(U(label))) << label << "\nin:\n" << text.toStdString();
}

TEST_F(HandoutTest, APlanAloneIsDrawnAsItCompilesForTheCar)
{
    handout::Handout what;
    what.plan = SquarePlan();
    what.car = plantest::TestCar();
    what.date = QDate(2027, 1, 3);
    const auto compiled = plan::Compile(*what.plan, what.car);
    ASSERT_TRUE(std::holds_alternative<plan::Compiled>(compiled)) << std::get<std::string>(compiled);
    const QString text = pdftest::Text(Write(what)).remove(QLatin1Char('\n'));
    for (const RouteGroup& g : std::get<plan::Compiled>(compiled).groups)
        for (const Step& step : g.steps)
            EXPECT_TRUE(text.contains(QString::fromStdString(StepWords(step.code, step.durationMs))))
                << StepWords(step.code, step.durationMs);
    EXPECT_TRUE(text.contains(U("1 门口："))) << text.toStdString();
}

// --- more than a page ---

TEST_F(HandoutTest, AProgramTooLongForOnePageGoesOnOverPagesWithNothingCut)
{
    // 100 groups of 12 moves, every move's milliseconds its own.
    handout::Handout what;
    for (int g = 0; g < 100; ++g) {
        RouteGroup group{"第 " + std::to_string(g + 1) + " 组", {}};
        for (int i = 0; i < 12; ++i)
            group.steps.push_back(
                {kPadDirections[(g + i) % 8].code, static_cast<std::uint16_t>(1000 + 12 * g + i)});
        what.groups.push_back(group);
    }
    what.title = "长程序";
    what.date = QDate(2027, 1, 3);
    const QString pdf = Write(what);
    const int pages = pdftest::Pages(pdf);
    ASSERT_GT(pages, 1);

    // Every move and every group's figures, in the program's order, over the pages.
    const QString text = pdftest::Text(pdf);
    qsizetype at = 0;
    for (std::size_t g = 0; g < what.groups.size(); ++g) {
        const QString heading = QStringLiteral("%1 第 %1 组：").arg(g + 1);
        at = text.indexOf(heading, at);
        ASSERT_GE(at, 0) << "group " << g + 1 << " missing or out of order";
        for (const Step& s : what.groups[g].steps) {
            at = text.indexOf(QString::fromStdString(StepWords(s.code, s.durationMs)), at);
            ASSERT_GE(at, 0) << StepWords(s.code, s.durationMs) << " missing or out of order";
        }
    }
    ExpectAllOnThePaper(pdf);
    // The route on the first page, and on no other; each page says which of how many it is.
    EXPECT_FALSE(MarkCentres(pdftest::Render(pdf, 1, 50)).empty());
    for (int p = 2; p <= pages; ++p) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(MarkCentres(pdftest::Render(pdf, p, 50)).empty());
        EXPECT_TRUE(
            pdftest::Text(pdf, p, p).contains(QStringLiteral("第 %1 页，共 %2 页").arg(p).arg(pages)));
    }
}

// --- the file ---

TEST_F(HandoutTest, AHandoutThatCannotBeWrittenSaysWhyAndLeavesNoFile)
{
    handout::Handout what;
    what.groups = {{"", {{kFwd, 500}}}};
    const QString path = m_dir.filePath(QStringLiteral("没有的文件夹/讲义.pdf"));
    const std::string refused =
        handout::WriteHandout(QFile::encodeName(path).toStdString(), "讲义.pdf", what);
    EXPECT_NE(refused.find("讲义.pdf"), std::string::npos) << refused;
    EXPECT_FALSE(QFile::exists(path));
}

// --- the scale ---

struct ScaleCase {
    double width, depth, boxWidth, boxHeight;
    double n;
};

TEST(HandoutScale, IsTheSmallestRoundScaleAtWhichTheFloorFits)
{
    const ScaleCase cases[] = {
        {4200, 3200, 180, 150, 25},  // a 4 m × 3 m floor with its margin
        {1800, 1500, 180, 150, 10},  // just fits at 1 : 10
        {1801, 1500, 180, 150, 20},  // a millimetre more does not
        {1000, 3001, 180, 150, 25},  // the height decides
        {400, 300, 180, 150, 2.5},  {100, 100, 180, 150, 1}, {180000, 10, 180, 150, 1000},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.depth);
        EXPECT_EQ(handout::ScaleFor(c.width, c.depth, c.boxWidth, c.boxHeight), c.n);
    }
}

}  // namespace
