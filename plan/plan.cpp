// A plan's legs as the car of a profile drives them, and the program they compile into.
//
// Every leg is worked out from where the car really is after the leg before (its figures and
// whole-millisecond durations, profile::Advance), never from the waypoint it aimed at: a
// rounding left over in one leg is then made good by the next instead of adding up.
#include "plan/plan.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "script/commandlist.h"
#include "script/directions.h"
#include "script/gbk.h"
#include "script/records.h"

namespace plan {

namespace {

constexpr double kRad = std::numbers::pi / 180.0;
constexpr double kMostMs = 65535.0;  // the longest duration a command holds
// A leg whose waypoint is closer than this to where the car already is has nothing to drive.
constexpr double kNothingMm = 0.5;

using direction::kBackward;
using direction::kForward;
using direction::kLeft;
using direction::kRight;

// The turn from heading `from` to heading `to` the shorter way round, counterclockwise
// positive, in (-180, 180]: half a turn goes to the left.
double ShorterTurn(double from, double to)
{
    double turn = std::remainder(to - from, 360.0);
    if (turn <= -180.0 + 1e-9)
        turn = 180.0;
    return turn;
}

double HeadingTo(const route::Pose& from, double x, double y)
{
    return std::atan2(y - from.y, x - from.x) / kRad;
}

double Lag(const profile::CarProfile& car, std::uint16_t code)
{
    const profile::DirectionFigures* d = car.Find(code);
    return d ? std::max(0.0, d->lagMs.value) : 0.0;
}

// How many commands `movingMs` of moving takes when a command holds at most 65535 ms, its lag
// included.
double CommandsFor(double movingMs, double lagMs)
{
    if (std::round(movingMs) == 0.0)
        return 0.0;
    // One millisecond to spare so that rounding each share never passes the most.
    const double most = kMostMs - std::ceil(lagMs) - 1.0;
    return std::ceil(movingMs / most);
}

// The commands of `code` that move the car for `movingMs` in all (the lag paid by each on top
// of it), in equal shares; none when it rounds to nothing. Each share is rounded against what
// the ones before it really moved, so that the whole is off by half a millisecond at most.
void AddMoves(std::vector<route::Step>& steps, std::uint16_t code, double movingMs, double lagMs)
{
    const double n = CommandsFor(movingMs, lagMs);
    double done = 0.0;
    for (double k = 1; k <= n; ++k) {
        const double ms = std::round(movingMs * k / n - done + lagMs);
        steps.push_back({code, static_cast<std::uint16_t>(ms)});
        done += ms - lagMs;
    }
}

// The leg's moves are worked out in two parts: the turn in place, then the run (straight or an
// arc) from where the turn really left the car. `commands` tells how many commands the leg
// needs before any is made, so that a leg of thousands is refused without making them.
struct Leg {
    const profile::CarProfile& car;
    route::Pose at;
    std::vector<route::Step> steps;
    double commands = 0.0;

    // The turn in place by `deg` (counterclockwise positive).
    double TurnCommands(double deg) const
    {
        const std::uint16_t code = deg > 0 ? kLeft : kRight;
        const profile::DirectionFigures* d = car.Find(code);
        return CommandsFor(std::fabs(deg) / d->turnDegPerS.value * 1000.0, Lag(car, code));
    }
    void Turn(double deg)
    {
        const std::uint16_t code = deg > 0 ? kLeft : kRight;
        const profile::DirectionFigures* d = car.Find(code);
        Drive(code, std::fabs(deg) / d->turnDegPerS.value * 1000.0);
    }
    // `movingMs` of `code` from where the car is now.
    void Drive(std::uint16_t code, double movingMs)
    {
        const std::size_t first = steps.size();
        AddMoves(steps, code, movingMs, Lag(car, code));
        for (std::size_t i = first; i < steps.size(); ++i)
            at = profile::Advance(car, at, steps[i].code, steps[i].durationMs);
    }
};

// The diagonal's arc: its radius and the heading it starts on to reach a point `chordMm` away
// in the direction `chordHeading` along the minor arc.
struct Arc {
    std::uint16_t code = 0;
    double radiusMm = 0.0;
    bool reaches = false;
    double sweep = 0.0;  // degrees
    double startHeading = 0.0;
};
Arc ArcOf(const profile::CarProfile& car, std::uint16_t code, double chordMm, double chordHeading)
{
    Arc arc;
    arc.code = code;
    const profile::DirectionFigures* d = car.Find(code);
    arc.radiusMm = d->speedMmPerS.value / (d->turnDegPerS.value * kRad);
    arc.reaches = chordMm <= 2.0 * arc.radiusMm + 1e-6;  // a half circle reaches, rounding aside
    if (arc.reaches) {
        // A chord of an arc of sweep φ is 2 r sin(φ / 2), and it points half the sweep on
        // from the heading the arc starts on.
        const double halfSweep = std::asin(std::min(1.0, chordMm / (2.0 * arc.radiusMm))) / kRad;
        arc.sweep = 2.0 * halfSweep;
        arc.startHeading = chordHeading + ((code & kLeft) ? -halfSweep : halfSweep);
    }
    return arc;
}

std::string Centimetres(double mm)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", mm / 10.0);
    return text;
}

void Refuse(PlannedLeg& leg, const route::Pose& from, const Waypoint& to, std::string why)
{
    leg.steps.clear();
    leg.path.clear();
    leg.end = route::Pose{to.xMm, to.yMm, from.heading};
    const double dx = to.xMm - from.x, dy = to.yMm - from.y;
    if (std::hypot(dx, dy) >= kNothingMm) {
        double heading = std::fmod(HeadingTo(from, to.xMm, to.yMm) + 360.0, 360.0);
        if (heading >= 360.0)
            heading = 0.0;
        leg.end.heading = heading;
    }
    leg.distanceMm = 0.0;
    leg.ms = 0.0;
    leg.refusal = std::move(why);
}

PlannedLeg PlanLeg(const profile::CarProfile& car, const route::Pose& from, const Waypoint& to, int number)
{
    PlannedLeg planned;
    const std::string legName = "第 " + std::to_string(number) + " 段";
    const std::string nothing = legName + "的路点与它前面的一点重合，没有可走的路";
    const double chord = std::hypot(to.xMm - from.x, to.yMm - from.y);
    if (chord < kNothingMm) {
        Refuse(planned, from, to, nothing);
        return planned;
    }
    const double toward = HeadingTo(from, to.xMm, to.yMm);
    Leg leg{car, from, {}, 0.0};

    if (to.mark == LegMark::Curve) {
        const Arc left = ArcOf(car, kForward | kLeft, chord, toward);
        const Arc right = ArcOf(car, kForward | kRight, chord, toward);
        const Arc* arc = nullptr;
        for (const Arc* a : {&left, &right})
            if (a->reaches && (!arc || std::fabs(ShorterTurn(from.heading, a->startHeading)) <
                                           std::fabs(ShorterTurn(from.heading, arc->startHeading)) - 1e-9))
                arc = a;
        if (!arc) {
            const double diameter = 2.0 * std::max(left.radiusMm, right.radiusMm);
            Refuse(planned, from, to,
                   legName + "走不成弧线：两点相距 " + Centimetres(chord) + " 厘米，比车的转弯直径 " +
                       Centimetres(diameter) + " 厘米还远");
            return planned;
        }
        const double turn = ShorterTurn(from.heading, arc->startHeading);
        const double sweepRate = car.Find(arc->code)->turnDegPerS.value;  // degrees per second
        leg.commands =
            leg.TurnCommands(turn) + CommandsFor(arc->sweep / sweepRate * 1000.0, Lag(car, arc->code));
        if (leg.commands <= kGroupSlots) {
            leg.Turn(turn);
            // The arc from where the turn really left the car: the sweep round its centre to
            // the point of the circle nearest the waypoint.
            const double side = (arc->code & kLeft) ? 1.0 : -1.0;
            const double h = leg.at.heading * kRad;
            const double cx = leg.at.x - side * arc->radiusMm * std::sin(h);
            const double cy = leg.at.y + side * arc->radiusMm * std::cos(h);
            const double fromCentre = std::atan2(leg.at.y - cy, leg.at.x - cx) / kRad;
            const double toCentre = std::atan2(to.yMm - cy, to.xMm - cx) / kRad;
            double sweep = std::fmod(std::fmod(side * (toCentre - fromCentre), 360.0) + 360.0, 360.0);
            if (sweep > 270.0)  // the turn overshot a sweep of next to nothing
                sweep = 0.0;
            leg.Drive(arc->code, sweep / sweepRate * 1000.0);
        }
    } else {
        const bool back = to.mark == LegMark::Reverse;
        const std::uint16_t code = back ? kBackward : kForward;
        const double turn = ShorterTurn(from.heading, back ? toward + 180.0 : toward);
        const double speed = car.Find(code)->speedMmPerS.value;
        leg.commands = leg.TurnCommands(turn) + CommandsFor(chord / speed * 1000.0, Lag(car, code));
        if (leg.commands <= kGroupSlots) {
            leg.Turn(turn);
            // Along the heading the turn really left, as far as the point nearest the waypoint.
            const double h = leg.at.heading * kRad;
            const double along = (to.xMm - leg.at.x) * std::cos(h) + (to.yMm - leg.at.y) * std::sin(h);
            leg.Drive(code, std::max(0.0, back ? -along : along) / speed * 1000.0);
        }
    }

    const double needs = leg.steps.empty() ? leg.commands : static_cast<double>(leg.steps.size());
    if (needs > kGroupSlots) {
        Refuse(planned, from, to,
               legName + "需要 " + std::to_string(static_cast<long long>(needs)) + " 条命令，一组最多 " +
                   std::to_string(kGroupSlots) + " 条");
        return planned;
    }
    if (leg.steps.empty()) {
        Refuse(planned, from, to, nothing);
        return planned;
    }

    planned.steps = std::move(leg.steps);
    route::Pose pose = from;
    planned.path.push_back(pose);
    for (const route::Step& step : planned.steps) {
        const auto along = profile::PathOf(car, pose, step.code, step.durationMs);
        planned.path.insert(planned.path.end(), along.begin(), along.end());
        pose = profile::Advance(car, pose, step.code, step.durationMs);
        planned.distanceMm += profile::DistanceOf(car, step.code, step.durationMs);
        planned.ms += step.durationMs;
    }
    planned.end = pose;
    return planned;
}

// Whether every direction a leg drives has the figures it is driven by (a profile the reader
// gave always has).
bool Drivable(const profile::CarProfile& car)
{
    for (const std::uint16_t code : {kForward, kBackward})
        if (!car.Find(code) || car.Find(code)->speedMmPerS.value <= 0)
            return false;
    for (const std::uint16_t code : {kLeft, kRight})
        if (!car.Find(code) || car.Find(code)->turnDegPerS.value <= 0)
            return false;
    for (const int code : {kForward | kLeft, kForward | kRight}) {
        const profile::DirectionFigures* d = car.Find(static_cast<std::uint16_t>(code));
        if (!d || d->speedMmPerS.value <= 0 || d->turnDegPerS.value <= 0)
            return false;
    }
    return true;
}

std::string GroupName(const Waypoint& w, std::size_t index)
{
    return w.name.empty() ? "第 " + std::to_string(index + 1) + " 段" : w.name;
}

// `utf8` in GBK as a record's field holds it: at most 30 bytes, cut before a character.
GbkString FieldOf(std::string_view utf8)
{
    GbkString gbk = Utf8ToGbk(utf8);
    std::size_t keep = 0;
    for (std::size_t i = 0; i < gbk.size();) {
        const std::size_t n = static_cast<unsigned char>(gbk[i]) >= 0x81 ? 2 : 1;
        if (i + n > kTextField - 1)
            break;
        i += n;
        keep = i;
    }
    gbk.resize(keep);
    return gbk;
}

}  // namespace

bool Plan::operator==(const Plan& other) const
{
    return name == other.name && floorWidthMm == other.floorWidthMm && floorDepthMm == other.floorDepthMm &&
           start.x == other.start.x && start.y == other.start.y && start.heading == other.start.heading &&
           waypoints == other.waypoints && picture == other.picture;
}

std::vector<PlannedLeg> PlanLegs(const Plan& plan, const profile::CarProfile& car)
{
    std::vector<PlannedLeg> legs;
    route::Pose at = plan.start;
    for (std::size_t i = 0; i < plan.waypoints.size(); ++i) {
        if (Drivable(car))
            legs.push_back(PlanLeg(car, at, plan.waypoints[i], static_cast<int>(i + 1)));
        else
            Refuse(legs.emplace_back(), at, plan.waypoints[i], "车型“" + car.name + "”缺少某个方向的数据");
        at = legs.back().end;
    }
    return legs;
}

std::variant<Compiled, std::string> Compile(const Plan& plan, const profile::CarProfile& car)
{
    if (plan.waypoints.empty())
        return std::string("路线中还没有路点：至少要有一个路点才能生成程序");
    if (plan.waypoints.size() > static_cast<std::size_t>(kProgramSlots))
        return "这个路线有 " + std::to_string(plan.waypoints.size()) + " 段，需要 " +
               std::to_string(plan.waypoints.size()) + " 组，一个控制程序最多 " +
               std::to_string(kProgramSlots) + " 组";
    Compiled compiled;
    compiled.programName = plan.name.empty() ? std::string("路线") : plan.name;
    const std::vector<PlannedLeg> legs = PlanLegs(plan, car);
    for (std::size_t i = 0; i < legs.size(); ++i) {
        if (!legs[i].refusal.empty())
            return legs[i].refusal;
        compiled.groups.push_back({GroupName(plan.waypoints[i], i), legs[i].steps});
    }
    return compiled;
}

void ToProgram(const Compiled& compiled, ProgramRecord& program)
{
    std::memset(&program, 0, sizeof program);
    SetFieldText(program.header.name, FieldOf(compiled.programName));
    for (const route::RouteGroup& group : compiled.groups) {
        if (program.header.count >= static_cast<std::uint32_t>(kProgramSlots))
            break;
        GroupRecord& record = program.slots[program.header.count++];
        SetFieldText(record.header.name, FieldOf(group.name));
        for (const route::Step& step : group.steps) {
            if (record.header.count >= static_cast<std::uint32_t>(kGroupSlots))
                break;
            ComposeCommand(record.slots[record.header.count++], step.code, step.durationMs);
        }
    }
}

std::optional<std::vector<Waypoint>> WaypointsOf(const std::vector<route::RouteGroup>& groups,
                                                 const route::Pose& start, const profile::CarProfile& car)
{
    std::vector<Waypoint> waypoints;
    route::Pose at = start;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<route::Step>& steps = groups[g].steps;
        std::size_t i = 0;
        while (i < steps.size() && (steps[i].code == kLeft || steps[i].code == kRight) &&
               steps[i].code == steps[0].code)
            ++i;
        if (i == steps.size())
            return std::nullopt;
        const std::uint16_t run = steps[i].code;
        if (run != kForward && run != kBackward && run != (kForward | kLeft) && run != (kForward | kRight))
            return std::nullopt;
        for (std::size_t k = i; k < steps.size(); ++k)
            if (steps[k].code != run)
                return std::nullopt;
        for (const route::Step& step : steps)
            at = profile::Advance(car, at, step.code, step.durationMs);
        Waypoint w;
        w.xMm = at.x;
        w.yMm = at.y;
        w.mark = run == kForward ? LegMark::Straight : run == kBackward ? LegMark::Reverse : LegMark::Curve;
        if (groups[g].name != "第 " + std::to_string(g + 1) + " 段")
            w.name = groups[g].name;
        waypoints.push_back(std::move(w));
    }
    return waypoints;
}

}  // namespace plan
