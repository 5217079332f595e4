#include "cop_measures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostiv {

double FQuantile2(double p, double d)
{
    // With 2 numerator degrees of freedom the F distribution function has the closed form
    // 1 − (1 + 2x/d)^(−d/2); solved for x.
    return d / 2 * (std::pow(1 - p, -2 / d) - 1);
}

TCopMeasures ComputeCopMeasures(const TDataList& list)
{
    TCopMeasures m;
    const TDataList::TRange r = list.EvaluatedRange();
    if (r.Count < 3)
        return m;
    const auto& s = list.Samples();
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
    double path = 0, pathX = 0, pathY = 0, swept = 0;
    double px = s[size_t(r.Lower)].X_mm - mx, py = s[size_t(r.Lower)].Y_mm - my;
    for (int32_t i = r.Lower; i <= r.Upper; ++i) {
        const double x = s[size_t(i)].X_mm - mx, y = s[size_t(i)].Y_mm - my;
        sumDist += std::sqrt(x * x + y * y);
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

    // 95 % prediction ellipse: sample covariance (divisor n − 1), F with 2 and n − 2 degrees.
    const double cxx = sxx / (n - 1), cyy = syy / (n - 1), cxy = sxy / (n - 1);
    const double det = std::max(cxx * cyy - cxy * cxy, 0.0);
    const double f = FQuantile2(0.95, n - 2);
    m.ellipse_area_95 =
        std::numbers::pi * f * 2 * (n - 1) * (n + 1) / (n * (n - 2)) * std::sqrt(det);
    return m;
}

} // namespace ostiv
