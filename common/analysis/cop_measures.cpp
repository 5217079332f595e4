#include "analysis/cop_measures.h"

#include "analysis/fft.h"
#include "analysis/lowpass.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>
#include <vector>

namespace ostiv {

double FQuantile2(double p, double d)
{
    // With 2 numerator degrees of freedom the F distribution function has the closed form
    // 1 − (1 + 2x/d)^(−d/2); solved for x.
    return d / 2 * (std::pow(1 - p, -2 / d) - 1);
}

namespace {

// The frequencies below which 50 % and 95 % of the power of the resultant distance lie, over
// kPowerBandLowHz to kPowerBandHighHz; {0, 0} when the band holds no power.
std::pair<double, double> PowerFrequencies(const std::vector<double>& distance, double rate)
{
    const size_t n = distance.size();
    if (n < 3 || !(rate > 0))
        return {0, 0};
    double mean = 0;
    for (const double d : distance)
        mean += d;
    mean /= double(n);
    // Hann window (symmetric): the strong sway below the band would otherwise leak into it.
    std::vector<float> in(n);
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
        in[i] = float((distance[i] - mean) * w);
    }
    std::vector<TComplex> out(n / 2 + 1);
    FftReal(in.data(), out.data(), n);
    const double step = rate / double(n);
    std::vector<std::pair<double, double>> lines; // frequency, power
    double total = 0;
    for (size_t k = 1; k < out.size(); ++k) {
        const double f = double(k) * step;
        if (f < kPowerBandLowHz)
            continue;
        if (f > kPowerBandHighHz)
            break;
        const double p = double(out[k].Re) * out[k].Re + double(out[k].Im) * out[k].Im;
        lines.emplace_back(f, p);
        total += p;
    }
    if (!(total > 0))
        return {0, 0};
    auto below = [&](double share) {
        double sum = 0;
        for (const auto& [f, p] : lines) {
            sum += p;
            if (sum >= share * total)
                return f;
        }
        return lines.back().first;
    };
    return {below(0.5), below(0.95)};
}

TCopMeasures Compute(const std::vector<PlatformSample>& s, const TDataList::TRange r)
{
    TCopMeasures m;
    if (r.Count < 3)
        return m;
    const double duration =
        double(int64_t(s[size_t(r.Upper)].Timestamp) - s[size_t(r.Lower)].Timestamp) / 1000.0;
    if (!(duration > 0))
        return m;
    const double n = r.Count;

    double sumX = 0, sumY = 0;
    double minX = s[size_t(r.Lower)].X_mm, maxX = minX;
    double minY = s[size_t(r.Lower)].Y_mm, maxY = minY;
    for (int32_t i = r.Lower; i <= r.Upper; ++i) {
        const double x = s[size_t(i)].X_mm, y = s[size_t(i)].Y_mm;
        sumX += x;
        sumY += y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const double mx = sumX / n, my = sumY / n;

    // Second pass about the mean: numerically sound for a COP far from the plate centre.
    double sumDist = 0, sxx = 0, syy = 0, sxy = 0;
    std::vector<double> distance;
    distance.reserve(size_t(r.Count));
    double path = 0, pathX = 0, pathY = 0, swept = 0;
    double px = s[size_t(r.Lower)].X_mm - mx, py = s[size_t(r.Lower)].Y_mm - my;
    for (int32_t i = r.Lower; i <= r.Upper; ++i) {
        const double x = s[size_t(i)].X_mm - mx, y = s[size_t(i)].Y_mm - my;
        distance.push_back(std::sqrt(x * x + y * y));
        sumDist += distance.back();
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
        if (i > r.Lower) {
            const double dx = x - px, dy = y - py;
            path += std::sqrt(dx * dx + dy * dy);
            pathX += std::fabs(dx);
            pathY += std::fabs(dy);
            swept += 0.5 * std::fabs(px * y - x * py);
        }
        px = x;
        py = y;
    }

    m.mean_distance = sumDist / n;
    m.rms_distance = std::sqrt((sxx + syy) / n);
    m.rms_ml = std::sqrt(sxx / n);
    m.rms_ap = std::sqrt(syy / n);
    m.range_ml = maxX - minX;
    m.range_ap = maxY - minY;
    m.mean_velocity = path / duration;
    m.mean_velocity_ml = pathX / duration;
    m.mean_velocity_ap = pathY / duration;
    m.sway_area_per_second = swept / duration;
    m.mean_frequency =
        m.mean_distance > 0 ? m.mean_velocity / (2 * std::numbers::pi * m.mean_distance) : 0;
    std::tie(m.median_frequency, m.power_frequency_95) =
        PowerFrequencies(distance, (n - 1) / duration);

    // 95 % prediction ellipse: sample covariance (divisor n − 1), F with 2 and n − 2 degrees.
    const double cxx = sxx / (n - 1), cyy = syy / (n - 1), cxy = sxy / (n - 1);
    const double det = std::max(cxx * cyy - cxy * cxy, 0.0);
    const double f = FQuantile2(0.95, n - 2);
    m.ellipse_area_95 =
        std::numbers::pi * f * 2 * (n - 1) * (n + 1) / (n * (n - 2)) * std::sqrt(det);
    return m;
}

} // namespace

TCopMeasures ComputeCopMeasures(const TDataList& list)
{
    return Compute(list.Samples(), list.EvaluatedRange());
}

double RangeSampleRate(const TDataList& list)
{
    const TDataList::TRange r = list.EvaluatedRange();
    if (r.Count < 2)
        return 0;
    const auto& s = list.Samples();
    const double duration =
        double(int64_t(s[size_t(r.Upper)].Timestamp) - s[size_t(r.Lower)].Timestamp) / 1000.0;
    return duration > 0 ? (r.Count - 1) / duration : 0;
}

TCopMeasures ComputeCopMeasures(const TDataList& list, double lowpassHz)
{
    if (lowpassHz == 0)
        return ComputeCopMeasures(list);
    const TDataList::TRange r = list.EvaluatedRange();
    if (r.Count < 3)
        return {};
    const auto& all = list.Samples();
    std::vector<PlatformSample> s(all.begin() + r.Lower, all.begin() + r.Upper + 1);
    std::vector<double> x(s.size()), y(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        x[i] = s[i].X_mm;
        y[i] = s[i].Y_mm;
    }
    const double rate = RangeSampleRate(list);
    x = LowPassZeroPhase(x, lowpassHz, rate);
    y = LowPassZeroPhase(y, lowpassHz, rate);
    for (size_t i = 0; i < s.size(); ++i) {
        s[i].X_mm = x[i];
        s[i].Y_mm = y[i];
    }
    TDataList::TRange local = r;
    local.Lower = 0;
    local.Upper = r.Count - 1;
    return Compute(s, local);
}

} // namespace ostiv
