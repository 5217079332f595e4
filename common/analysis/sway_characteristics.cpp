// The six sway characteristics of a sample list. Nothing is cached: each call walks the range.

#include "analysis/data_list.h"
#include "store/ostiv_error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace ostiv {

namespace {

double DurationSeconds(const std::vector<PlatformSample>& s, const TDataList::TRange& r)
{
    const int64_t ms = int64_t(s[size_t(r.Upper)].Timestamp) - s[size_t(r.Lower)].Timestamp;
    return double(ms) / 1000.0;
}

} // namespace

double TDataList::AverageRadius() const
{
    const TRange r = EvaluatedRange();
    if (r.Count <= 0)
        return 0;
    double sum = 0;
    for (int32_t i = r.Lower; i <= r.Upper; ++i)
        sum += m_samples[size_t(i)].R_mm;
    return sum / r.Count;
}

double TDataList::AverageDeviation() const
{
    const TRange r = EvaluatedRange();
    if (r.Count < 2)
        return 0;
    double sumX = 0, sumY = 0;
    for (int32_t i = r.Lower; i <= r.Upper; ++i) {
        sumX += m_samples[size_t(i)].X_mm;
        sumY += m_samples[size_t(i)].Y_mm;
    }
    // Deliberately half the mean position (divisor 2n), not the mean: values must stay
    // comparable with results evaluated before.
    const double cx = sumX / (2.0 * r.Count), cy = sumY / (2.0 * r.Count);
    double sum = 0;
    for (int32_t i = r.Lower; i <= r.Upper; ++i)
        sum += std::hypot(m_samples[size_t(i)].X_mm - cx, m_samples[size_t(i)].Y_mm - cy);
    return sum / r.Count;
}

double TDataList::PathLength() const
{
    const TRange r = EvaluatedRange();
    if (r.Count < 2)
        return 0;
    double sum = 0;
    for (int32_t i = r.Lower + 1; i <= r.Upper; ++i) {
        const double dx = m_samples[size_t(i)].X_mm - m_samples[size_t(i) - 1].X_mm;
        const double dy = m_samples[size_t(i)].Y_mm - m_samples[size_t(i) - 1].Y_mm;
        sum += std::sqrt(dx * dx + dy * dy);
    }
    return sum;
}

double TDataList::AverageSpeed() const
{
    const TRange r = EvaluatedRange();
    if (r.Count < 2)
        return 0;
    // A range without duration (equal or disordered stamps) has no meaningful speed.
    const double d = DurationSeconds(m_samples, r);
    if (d <= 0)
        return 0;
    return PathLength() / d;
}

double TDataList::SwayDirection() const
{
    const TRange r = EvaluatedRange();
    if (r.Count < 2)
        return 0;
    int64_t cx = 0, cy = 0;
    // Deliberately seeded from sample 0 of the whole list with its signs, even when the range
    // starts later, while the steps use absolute values: values must stay comparable with
    // results evaluated before.
    double px = m_samples[0].X, py = m_samples[0].Y;
    for (int32_t i = r.Lower + 1; i <= r.Upper; ++i) {
        const double x = std::fabs(m_samples[size_t(i)].X);
        const double y = std::fabs(m_samples[size_t(i)].Y);
        const double dx = x - px, dy = y - py;
        if (std::fabs(dx) > std::fabs(dy))
            cx += dx >= 0 ? 1 : -1;
        else
            cy += dy >= 0 ? 1 : -1;
        px = x;
        py = y;
    }
    double a;
    if (cx != 0)
        a = std::atan(double(cy) / double(cx)) * 180 / std::numbers::pi;
    else
        a = cy > 0 ? 90 : -90;
    return 90 - a;
}

// --- swept area --------------------------------------------------------------------------

namespace {

// Round to the nearest integer, ties to the even one, whatever the FPU rounding mode.
double RoundHalfEven(double v)
{
    const double f = std::floor(v);
    const double frac = v - f;
    if (frac > 0.5)
        return f + 1;
    if (frac < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Grid point (gx, gy) in the triangle (origin, B, Q), written as G = s·B + t·Q with s, t >= 0
// and s + t <= 1, edges included. This exact sequence of floating-point operations defines
// which points count; the row rasteriser below only decides how many of them it must ask.
inline bool InTriangle(double gx, double gy, double bx, double by, double qx, double qy)
{
    const double d = bx * qy - qx * by;
    const double s = d != 0 ? (gx * qy - qx * gy) / d : 2;
    const double e = qx * by - bx * qy;
    const double t = e != 0 ? (gx * by - bx * gy) / e : 2;
    return s >= 0 && t >= 0 && s + t <= 1;
}

// Bit per half-millimetre cell; grid point (gx, gy) is bit gx + cx of row gy + cy.
class TCellGrid
{
public:
    TCellGrid(int64_t width, int64_t height)
        : m_words((width + 63) / 64), m_cx(width / 2), m_cy(height / 2),
          m_bits(size_t(m_words * height), 0)
    {
    }

    // Sets the points gx = lo … hi of row gy.
    void SetSpan(int64_t gy, int64_t lo, int64_t hi)
    {
        uint64_t* row = m_bits.data() + (gy + m_cy) * m_words;
        const uint64_t a = uint64_t(lo + m_cx), b = uint64_t(hi + m_cx);
        const uint64_t wa = a >> 6, wb = b >> 6;
        const uint64_t headMask = ~uint64_t(0) << (a & 63);
        const uint64_t tailMask = ~uint64_t(0) >> (63 - (b & 63));
        if (wa == wb) {
            row[wa] |= headMask & tailMask;
            return;
        }
        row[wa] |= headMask;
        for (uint64_t w = wa + 1; w < wb; ++w)
            row[w] = ~uint64_t(0);
        row[wb] |= tailMask;
    }

    void Set(int64_t gy, int64_t gx)
    {
        const uint64_t a = uint64_t(gx + m_cx);
        m_bits[size_t((gy + m_cy) * m_words) + (a >> 6)] |= uint64_t(1) << (a & 63);
    }

    // Adds the points of a grid built with width and height swapped (row gx, bit gy).
    void AddTransposed(const TCellGrid& t)
    {
        for (int64_t r = 0; r < int64_t(t.m_bits.size()) / t.m_words; ++r) {
            for (int64_t w = 0; w < t.m_words; ++w) {
                uint64_t bits = t.m_bits[size_t(r * t.m_words + w)];
                while (bits != 0) {
                    const int64_t b = w * 64 + std::countr_zero(bits);
                    bits &= bits - 1;
                    Set(b - t.m_cx, r - t.m_cy);
                }
            }
        }
    }

    int64_t Count() const
    {
        int64_t n = 0;
        for (uint64_t w : m_bits)
            n += std::popcount(w);
        return n;
    }

private:
    int64_t m_words, m_cx, m_cy;
    std::vector<uint64_t> m_bits;
};

// Marks every grid point of the box of (origin, B, Q) for which InTriangle holds, row by row.
// Along a row the three conditions are linear in gx, so the points lie in one interval; only
// points within a rounding margin of its ends are asked one by one. The margin bounds the
// difference between the linear model and InTriangle's rounding generously (about 10^6 times
// the worst case of a few ulps), so points outside it are decided correctly without asking.
constexpr int64_t kDirectWidth = 4;

// ceil and floor of a value known to lie well inside the int64 range; the library calls are
// not inlined without SSE4.1.
inline int64_t CeilToInt(double v)
{
    const auto i = int64_t(v);
    return double(i) < v ? i + 1 : i;
}

inline int64_t FloorToInt(double v)
{
    const auto i = int64_t(v);
    return double(i) > v ? i - 1 : i;
}

// The general row scan for any triangle; the fast scan below leaves it the awkward ones (an
// edge nearly parallel to the rows).
void MarkTriangleGeneral(TCellGrid& grid, double bx, double by, double qx, double qy)
{
    const double d = bx * qy - qx * by;
    if (d == 0)
        return; // collinear corners: InTriangle holds nowhere
    const int64_t gx0 = int64_t(std::trunc(std::min({0.0, bx, qx})));
    const int64_t gx1 = int64_t(std::trunc(std::max({0.0, bx, qx})));
    const int64_t gy0 = int64_t(std::trunc(std::min({0.0, by, qy})));
    const int64_t gy1 = int64_t(std::trunc(std::max({0.0, by, qy})));

    // A narrow box costs less asked cell by cell than set up row by row (quiet standing gives
    // mostly such slivers).
    if (gx1 - gx0 < kDirectWidth) {
        for (int64_t gy = gy0; gy <= gy1; ++gy)
            for (int64_t gx = gx0; gx <= gx1; ++gx)
                if (InTriangle(double(gx), double(gy), bx, by, qx, qy))
                    grid.Set(gy, gx);
        return;
    }

    // s = as·gx + bs(gy), t = at·gx + bt(gy), u = 1 − s − t; each must be >= 0.
    const double as = qy / d, at = -by / d, au = -(as + at);
    const double ks = -qx / d, kt = bx / d;
    const double gMax = double(std::max(std::abs(gx0), std::abs(gx1)));
    const double hMax = double(std::max(std::abs(gy0), std::abs(gy1)));
    const double scale =
        (gMax * (std::fabs(qy) + std::fabs(by)) + hMax * (std::fabs(qx) + std::fabs(bx))) /
        std::fabs(d);
    const double delta = 1e-9 * (1 + scale);
    constexpr double kEps = 1e-6; // grid units; covers rounding of the bounds themselves
    const double slopes[3] = {as, at, au};
    double inverse[3];
    for (int c = 0; c < 3; ++c)
        inverse[c] = slopes[c] != 0 ? 1 / slopes[c] : 0;

    for (int64_t gy = gy0; gy <= gy1; ++gy) {
        const double bs = ks * double(gy), bt = kt * double(gy);
        const double offsets[3] = {bs, bt, 1 - bs - bt};
        // Possible (value >= −delta) and sure (value >= +delta) intervals of gx.
        double pLo = double(gx0), pHi = double(gx1), sLo = pLo, sHi = pHi;
        bool none = false, sureEmpty = false;
        for (int c = 0; c < 3; ++c) {
            const double a = slopes[c], b = offsets[c];
            if (a == 0) {
                if (b < -delta)
                    none = true;
                else if (b < delta)
                    sureEmpty = true;
                continue;
            }
            const double atPossible = (-delta - b) * inverse[c];
            const double atSure = (delta - b) * inverse[c];
            if (a > 0) {
                pLo = std::max(pLo, atPossible);
                sLo = std::max(sLo, atSure);
            } else {
                pHi = std::min(pHi, atPossible);
                sHi = std::min(sHi, atSure);
            }
        }
        if (none || !(pLo <= pHi))
            continue;
        const double lo = double(gx0) - 1, hi = double(gx1) + 1;
        const int64_t plo = CeilToInt(std::clamp(pLo - kEps, lo, hi));
        const int64_t phi = FloorToInt(std::clamp(pHi + kEps, lo, hi));
        int64_t slo = CeilToInt(std::clamp(sLo + kEps, lo, hi));
        int64_t shi = FloorToInt(std::clamp(sHi - kEps, lo, hi));
        slo = std::max(slo, plo);
        shi = std::min(shi, phi);
        if (sureEmpty || slo > shi) {
            slo = phi + 1; // nothing is sure: ask every possible point
            shi = phi;
        } else {
            grid.SetSpan(gy, slo, shi);
        }
        const double y = double(gy);
        for (int64_t gx = plo; gx < slo; ++gx)
            if (InTriangle(double(gx), y, bx, by, qx, qy))
                grid.Set(gy, gx);
        for (int64_t gx = shi + 1; gx <= phi; ++gx)
            if (InTriangle(double(gx), y, bx, by, qx, qy))
                grid.Set(gy, gx);
    }
}

// Marks the grid points of the triangle (origin, B, Q) scanning along the frame's rows: in the
// frame, u runs along a row and v counts the rows; Transposed says the frame's rows are the
// grid's columns (u = gy, v = gx). InTriangle is always asked in grid coordinates.
// Returns false, touching nothing, when an edge is too close to parallel to the rows for the
// row bounds to be formed accurately; the caller then uses the general scan.
template <bool Transposed>
bool MarkTriangleFast(TCellGrid& grid, double bx, double by, double qx, double qy)
{
    // Frame coordinates of B and Q.
    const double bu = Transposed ? by : bx, bv = Transposed ? bx : by;
    const double qu = Transposed ? qy : qx, qv = Transposed ? qx : qy;
    const double d = bx * qy - qx * by;  // as InTriangle forms it
    const double df = bu * qv - qu * bv; // the same in the frame: d or exactly -d
    const int64_t u0 = int64_t(std::trunc(std::min({0.0, bu, qu})));
    const int64_t u1 = int64_t(std::trunc(std::max({0.0, bu, qu})));
    const int64_t v0 = int64_t(std::trunc(std::min({0.0, bv, qv})));
    const int64_t v1 = int64_t(std::trunc(std::max({0.0, bv, qv})));
    if (qv == 0 || bv == 0 || qv == bv)
        return false;

    // With G = (u, v) in the frame: s = (u·qv − qu·v) / df, t = (bu·v − u·bv) / df and
    // u-term 1 − s − t; each is >= 0 on one side of the line u = m·v + n.
    // The coefficient of u in each, times df, and its reciprocal (three divisions in all).
    const double coef[3] = {qv, -bv, bv - qv};
    const double inv[3] = {1 / qv, -1 / bv, 1 / (bv - qv)};
    const double m[3] = {qu * inv[0], -bu * inv[1], (bu - qu) * inv[2]};
    const double n[3] = {0, 0, -df * inv[2]};
    const double uMax = double(std::max(std::abs(u0), std::abs(u1)));
    const double vMax = double(std::max(std::abs(v0), std::abs(v1)));
    // Bound on the difference between the linear model and InTriangle's rounding, as in the
    // general scan: 1e-9 (1 + scale) in units of s and t, with scale = scaleTimesD / |d|; in
    // units of u that is 1e-9 (|d| + scaleTimesD) / |coef|.
    const double scaleTimesD =
        uMax * (std::fabs(qv) + std::fabs(bv)) + vMax * (std::fabs(qu) + std::fabs(bu));
    const double deltaTimesD = 1e-9 * (std::fabs(d) + scaleTimesD);
    constexpr double kHuge = 1e300;
    // Lower bounds (lm·v + ln) and upper bounds (hm·v + hn) of u, each with its margin.
    double lm[3], ln[3], lw[3], hm[3], hn[3], hw[3];
    for (int c = 0; c < 3; ++c) {
        const double bound = std::fabs(m[c]) * vMax + std::fabs(n[c]);
        if (!(bound < 1e8))
            return false;
        const double margin = deltaTimesD * std::fabs(inv[c]) + 1e-6 + 1e-14 * bound;
        if (!(margin < 1e6))
            return false;
        const bool lower = (coef[c] > 0) == (df > 0);
        lm[c] = lower ? m[c] : 0;
        ln[c] = lower ? n[c] : -kHuge;
        lw[c] = lower ? margin : 0;
        hm[c] = lower ? 0 : m[c];
        hn[c] = lower ? kHuge : n[c];
        hw[c] = lower ? 0 : margin;
    }
    const double fu0 = double(u0), fu1 = double(u1);
    for (int64_t v = v0; v <= v1; ++v) {
        const double fv = double(v);
        const double l0 = lm[0] * fv + ln[0], l1 = lm[1] * fv + ln[1], l2 = lm[2] * fv + ln[2];
        const double h0 = hm[0] * fv + hn[0], h1 = hm[1] * fv + hn[1], h2 = hm[2] * fv + hn[2];
        // Possible (within the margin) and sure (beyond it) intervals of u.
        const double pLo = std::max({fu0, l0 - lw[0], l1 - lw[1], l2 - lw[2]});
        const double pHi = std::min({fu1, h0 + hw[0], h1 + hw[1], h2 + hw[2]});
        if (pLo > pHi)
            continue;
        const int64_t plo = CeilToInt(pLo), phi = FloorToInt(pHi);
        if (plo > phi)
            continue;
        const double sLo = std::max({fu0, l0 + lw[0], l1 + lw[1], l2 + lw[2]});
        const double sHi = std::min({fu1, h0 - hw[0], h1 - hw[1], h2 - hw[2]});
        int64_t slo = phi + 1, shi = phi; // nothing sure unless the interval below holds
        if (sLo <= sHi) {
            slo = std::max(CeilToInt(sLo), plo);
            shi = std::min(FloorToInt(sHi), phi);
            if (slo <= shi) {
                grid.SetSpan(v, slo, shi);
            } else {
                slo = phi + 1;
                shi = phi;
            }
        }
        for (int64_t u = plo; u <= phi; ++u) {
            if (u == slo) {
                u = shi;
                continue;
            }
            const double gx = Transposed ? fv : double(u), gy = Transposed ? double(u) : fv;
            if (InTriangle(gx, gy, bx, by, qx, qy))
                grid.Set(v, u);
        }
    }
    return true;
}

// A box of at most this many points per side is cheaper asked point by point than scanned.
constexpr int64_t kTinyWidth = 2;

// Marks the grid points of the triangle (origin, B, Q). The scan runs along whichever of
// rows and columns makes fewer lines: the triangles of a sway path are mostly long slivers
// from the mean, and a sliver crossing many rows crosses few columns, or the other way round.
// Points found along columns go into the transposed grid.
void MarkTriangle(TCellGrid& grid, TCellGrid& transposed, double bx, double by, double qx,
                  double qy)
{
    const double d = bx * qy - qx * by;
    if (d == 0)
        return; // collinear corners: InTriangle holds nowhere
    const int64_t gx0 = int64_t(std::trunc(std::min({0.0, bx, qx})));
    const int64_t gx1 = int64_t(std::trunc(std::max({0.0, bx, qx})));
    const int64_t gy0 = int64_t(std::trunc(std::min({0.0, by, qy})));
    const int64_t gy1 = int64_t(std::trunc(std::max({0.0, by, qy})));
    if (gx1 - gx0 < kTinyWidth && gy1 - gy0 < kTinyWidth) {
        for (int64_t gy = gy0; gy <= gy1; ++gy)
            for (int64_t gx = gx0; gx <= gx1; ++gx)
                if (InTriangle(double(gx), double(gy), bx, by, qx, qy))
                    grid.Set(gy, gx);
        return;
    }
    if (gy1 - gy0 <= gx1 - gx0) {
        if (MarkTriangleFast<false>(grid, bx, by, qx, qy))
            return;
    } else if (MarkTriangleFast<true>(transposed, bx, by, qx, qy)) {
        return;
    }
    MarkTriangleGeneral(grid, bx, by, qx, qy);
}

} // namespace

double TDataList::SweptArea() const
{
    const TRange r = EvaluatedRange();
    if (r.Count < 3)
        return 0;
    // The extremes start from sample 0 of the whole list; they size the grid only.
    double minX = m_samples[0].X_mm, maxX = minX;
    double minY = m_samples[0].Y_mm, maxY = minY;
    double sumX = 0, sumY = 0;
    for (int32_t i = r.Lower; i <= r.Upper; ++i) {
        const PlatformSample& s = m_samples[size_t(i)];
        sumX += s.X_mm;
        sumY += s.Y_mm;
        minX = std::min(minX, s.X_mm);
        maxX = std::max(maxX, s.X_mm);
        minY = std::min(minY, s.Y_mm);
        maxY = std::max(maxY, s.Y_mm);
    }
    const double mx = sumX / r.Count, my = sumY / r.Count;
    const double extentX = 2 * std::max(std::fabs(minX - mx), std::fabs(maxX - mx));
    const double extentY = 2 * std::max(std::fabs(minY - my), std::fabs(maxY - my));
    // The platform keeps |X_mm|, |Y_mm| <= 195, i.e. extents up to 1560 half millimetres.
    // Coordinates from elsewhere that would need a grid above 2^28 cells (32 MB) are refused
    // rather than exhausting memory.
    constexpr double kMaxExtent = 8191;
    if (!(extentX <= kMaxExtent && extentY <= kMaxExtent))
        throw TOstivError(
            "Die Auslenkung ist zu groß für die Berechnung der beschriebenen Fläche.");
    const int64_t width = 2 * int64_t(RoundHalfEven(extentX)) + 2;
    const int64_t height = 2 * int64_t(RoundHalfEven(extentY)) + 2;
    TCellGrid grid(width, height);
    TCellGrid transposed(height, width);

    bool havePrevious = false;
    double bx = 0, by = 0;
    for (int32_t i = r.Lower; i <= r.Upper; ++i) {
        const double qx = 2 * (m_samples[size_t(i)].X_mm - mx);
        const double qy = 2 * (m_samples[size_t(i)].Y_mm - my);
        if (havePrevious)
            MarkTriangle(grid, transposed, bx, by, qx, qy);
        bx = qx;
        by = qy;
        havePrevious = true;
    }
    grid.AddTransposed(transposed);
    return double(grid.Count()) * 0.0025; // one cell is 0.5 mm × 0.5 mm, in cm²
}

} // namespace ostiv
