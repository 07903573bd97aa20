// The fits that turn calibration runs into a profile's figures: speed (or turn rate) and start
// lag by least squares, with their spreads and the runs that stand out; and the square check's
// correction of the turn rates.
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "profile/carprofile.h"

namespace profile {

namespace {

// A straight line measured = slope × duration + intercept through the runs `use`d, by least
// squares; the residuals' standard deviation (n − 2 degrees of freedom, 0 for two runs).
struct Line {
    double slope = 0.0;      // per millisecond
    double intercept = 0.0;  // at duration 0
    double sigma = 0.0;
};

std::optional<Line> FitLine(std::span<const Run> runs, const std::vector<bool>& use)
{
    double n = 0, sumD = 0, sumM = 0;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (use[i]) {
            n += 1;
            sumD += runs[i].durationMs;
            sumM += runs[i].measured;
        }
    if (n < 2)
        return std::nullopt;
    const double meanD = sumD / n, meanM = sumM / n;
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (use[i]) {
            sxx += (runs[i].durationMs - meanD) * (runs[i].durationMs - meanD);
            sxy += (runs[i].durationMs - meanD) * (runs[i].measured - meanM);
        }
    // Fewer than two distinct durations: the lag cannot be told from the speed.
    if (sxx <= 1e-9 * std::max(1.0, meanD * meanD) * n)
        return std::nullopt;
    Line line;
    line.slope = sxy / sxx;
    line.intercept = meanM - line.slope * meanD;
    if (line.slope == 0.0)
        return std::nullopt;
    double ssr = 0;
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (use[i]) {
            const double e = runs[i].measured - (line.slope * runs[i].durationMs + line.intercept);
            ssr += e * e;
        }
    line.sigma = n > 2 ? std::sqrt(ssr / (n - 2)) : 0.0;
    return line;
}

// How far a run may lie off the line of the other runs before it stands out: three of their
// standard deviations, and never less than 8 % of what the line predicts. The floor is a car's
// own run-to-run spread (battery, floor, a wheel slipping a little: a few per cent), which is
// no outlier; with five other runs their standard deviation is itself too unsure to go by
// alone, and three per cent of honest spread would have half the runs left out one by one. A
// run that stands out is one where something went wrong: a wheel caught, the car bumped, the
// tape read at the wrong mark.
constexpr double kOutlierSigmas = 3.0;
constexpr double kOutlierLeastShare = 0.08;

}  // namespace

// Runs that stand out are found one at a time, the worst first: a run stands out when it lies
// off the line fitted to the other runs by more than the bound above. It is then left out of
// the fit, and the search goes on while at least three runs of two durations remain. The
// figures returned are fitted from the runs used less those that stand out.
//
// The spreads describe one run, not the fit: how far a single move of this direction lands
// from the figures' prediction, told once as the rate it would have needed (rateSpread, per
// second) and once as the lag it would have needed (lagSpread, ms), from the residuals e_i of
// the fit with n − 2 degrees of freedom: rateSpread = sqrt(Σ (e_i / t_i)² / (n − 2)) with
// t_i = duration_i − lag in seconds, lagSpread = sqrt(Σ (e_i / rate)² / (n − 2)).
std::optional<RateFit> FitRateAndLag(std::span<const Run> runs)
{
    std::vector<bool> use(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i)
        use[i] = runs[i].used;
    std::vector<std::size_t> outliers;
    while (true) {
        std::size_t worst = runs.size();
        double worstShare = 0;
        if (std::count(use.begin(), use.end(), true) > 3) {
            for (std::size_t i = 0; i < runs.size(); ++i) {
                if (!use[i])
                    continue;
                std::vector<bool> others = use;
                others[i] = false;
                const auto line = FitLine(runs, others);
                if (!line)
                    continue;
                const double predicted = line->slope * runs[i].durationMs + line->intercept;
                const double off = std::fabs(runs[i].measured - predicted);
                const double bound =
                    std::max(kOutlierSigmas * line->sigma, kOutlierLeastShare * std::fabs(predicted));
                if (off > bound && off / bound > worstShare) {
                    worst = i;
                    worstShare = off / bound;
                }
            }
        }
        if (worst == runs.size())
            break;
        use[worst] = false;
        outliers.push_back(worst);
    }
    const auto line = FitLine(runs, use);
    if (!line)
        return std::nullopt;

    RateFit fit;
    fit.rate = line->slope * 1000.0;
    fit.lagMs = -line->intercept / line->slope;
    double n = 0, sumRate = 0, sumLag = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!use[i])
            continue;
        n += 1;
        const double e = runs[i].measured - (line->slope * runs[i].durationMs + line->intercept);
        const double seconds = (runs[i].durationMs - fit.lagMs) / 1000.0;
        if (seconds > 0)
            sumRate += (e / seconds) * (e / seconds);
        sumLag += (e / line->slope) * (e / line->slope);
    }
    if (n > 2) {
        fit.rateSpread = std::sqrt(sumRate / (n - 2));
        fit.lagSpread = std::sqrt(sumLag / (n - 2));
    }
    std::sort(outliers.begin(), outliers.end());
    fit.outliers = std::move(outliers);
    return fit;
}

// The square check. The car drives four legs of `sideMm`, turning at each corner by what the
// profile takes for 90°: counter-clockwise with 左, clockwise with 右. When a turn really comes
// out as 90° + ε, the legs point at k·(90° + ε) from the start, k = 0 … 3, and the end, as a
// complex number forward + i·left in the start's frame, is
//
//     z(ε) = L · Σ_k e^{i k (π/2 + ε)} = L · (1 − e^{4iε}) / (1 − i·e^{iε})
//
// (clockwise: the complex conjugate, with −(π/2 + ε) per corner). For a small ε this is
// z ≈ 2εL·(1 − i) counter-clockwise and 2εL·(1 + i) clockwise: a car that over-turns ends
// ahead of the start and to the right (left) of it, by 2εL each way, so 1° too much on a 1 m
// square is 3.5 cm each way. The other direction of the offset only grows with ε², and the
// length of the legs cancels out: a square closes whatever its side when its corners are
// right. ε is found from both offsets together by least squares on the exact z(ε) (Newton
// steps from the small-ε estimate, (forward − left) / 4L counter-clockwise and
// (forward + left) / 4L clockwise), and the turn really made at
// 90° + ε where the profile planned 90° means its rate is (90° + ε) / 90° of the profile's.
//
// A car that curves a little on its straight legs moves the end the same way as one whose
// corners are off (by α per leg, the corners look α too far counter-clockwise and α too short
// clockwise); the profile has no curve for 前, so the whole of it goes into the turn rates,
// which is what makes the square close on the floor.
namespace {

std::complex<double> SquareEndOf(double sideMm, double epsilonRad, bool clockwise)
{
    const std::complex<double> i(0.0, 1.0);
    std::complex<double> end = 0.0;
    const double corner = std::numbers::pi / 2 + epsilonRad;
    for (int k = 0; k < 4; ++k)
        end += sideMm * std::exp(i * (clockwise ? -1.0 : 1.0) * static_cast<double>(k) * corner);
    return end;
}

double TurnErrorOf(double sideMm, SquareEnd measured, bool clockwise)
{
    if (!(sideMm > 0))
        return 0.0;
    const std::complex<double> m(measured.forwardMm, measured.leftMm);
    double epsilon =
        (clockwise ? measured.forwardMm + measured.leftMm : measured.forwardMm - measured.leftMm) /
        (4 * sideMm);
    // Gauss-Newton on |z(ε) − m|², with the derivative taken numerically; a few steps suffice.
    for (int step = 0; step < 20; ++step) {
        const double h = 1e-6;
        const std::complex<double> r = SquareEndOf(sideMm, epsilon, clockwise) - m;
        const std::complex<double> d =
            (SquareEndOf(sideMm, epsilon + h, clockwise) - SquareEndOf(sideMm, epsilon - h, clockwise)) /
            (2 * h);
        const double norm = std::norm(d);
        if (norm < 1e-12)
            break;
        const double change = -(r.real() * d.real() + r.imag() * d.imag()) / norm;
        // A quarter turn either way is the most a corner can be off and still be a square.
        epsilon = std::clamp(epsilon + change, -std::numbers::pi / 4, std::numbers::pi / 4);
        if (std::fabs(change) < 1e-12)
            break;
    }
    return epsilon;
}

}  // namespace

TurnCorrection CorrectFromSquare(double sideMm, SquareEnd clockwise, SquareEnd counterClockwise)
{
    const double quarter = std::numbers::pi / 2;
    TurnCorrection correction;
    correction.left = (quarter + TurnErrorOf(sideMm, counterClockwise, false)) / quarter;
    correction.right = (quarter + TurnErrorOf(sideMm, clockwise, true)) / quarter;
    return correction;
}

}  // namespace profile
