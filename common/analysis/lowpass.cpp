#include "analysis/lowpass.h"

#include "store/ostiv_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace ostiv {

namespace {

struct TBiquad
{
    double b0, b1, b2, a1, a2;
};

TBiquad Butterworth2(double cutoffHz, double sampleRateHz)
{
    const double k = std::tan(std::numbers::pi * cutoffHz / sampleRateHz);
    const double q = std::numbers::sqrt2;
    const double norm = 1 / (1 + q * k + k * k);
    const double b0 = k * k * norm;
    return {b0, 2 * b0, b0, 2 * (k * k - 1) * norm, (1 - q * k + k * k) * norm};
}

// One causal pass in direct form I; the history starts as if the first value had always been
// there (the section's gain at 0 Hz is exactly 1).
void Pass(const TBiquad& f, std::vector<double>& v)
{
    double x1 = v.front(), x2 = x1, y1 = x1, y2 = x1;
    for (double& value : v) {
        const double x = value;
        const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        value = y;
    }
}

std::string Hz(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

} // namespace

std::vector<double> LowPassZeroPhase(const std::vector<double>& values, double cutoffHz,
                                     double sampleRateHz)
{
    if (!(sampleRateHz > 0) || !std::isfinite(sampleRateHz))
        throw TOstivError(
            "Die Abtastrate ist unbekannt; der Tiefpass kann nicht angewendet werden.");
    if (!(cutoffHz > 0) || !(cutoffHz < sampleRateHz / 2))
        throw TOstivError("Die Grenzfrequenz des Tiefpasses muss über 0 Hz und unter der halben "
                          "Abtastrate (" +
                          Hz(sampleRateHz / 2) + " Hz) liegen, angegeben: " + Hz(cutoffHz) +
                          " Hz.");
    const size_t n = values.size();
    if (n < 2)
        return values;
    const size_t pad = std::min(n - 1, static_cast<size_t>(std::ceil(3 * sampleRateHz / cutoffHz)));
    std::vector<double> v;
    v.reserve(n + 2 * pad);
    const double first = values.front(), last = values.back();
    for (size_t i = pad; i >= 1; --i)
        v.push_back(2 * first - values[i]);
    v.insert(v.end(), values.begin(), values.end());
    for (size_t i = 1; i <= pad; ++i)
        v.push_back(2 * last - values[n - 1 - i]);

    const TBiquad f = Butterworth2(cutoffHz, sampleRateHz);
    Pass(f, v);
    std::reverse(v.begin(), v.end());
    Pass(f, v);
    std::reverse(v.begin(), v.end());
    return {v.begin() + static_cast<std::ptrdiff_t>(pad),
            v.begin() + static_cast<std::ptrdiff_t>(pad + n)};
}

} // namespace ostiv
