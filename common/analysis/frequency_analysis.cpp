// Spectrum, regulation shares and band intensities of R over the clip range.

#include "analysis/data_list.h"
#include "analysis/fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ostiv {

namespace {

// Hamming window of length m, kept for the last length: every evaluation of a range uses the
// same one.
const std::vector<double>& HammingWindow(int32_t m)
{
    thread_local std::vector<double> window;
    if (window.size() != size_t(m)) {
        window.resize(size_t(m));
        for (int32_t i = 0; i < m; ++i)
            window[size_t(i)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (m - 1));
    }
    return window;
}

double DurationSeconds(const std::vector<PlatformSample>& s, const TDataList::TRange& r)
{
    const int64_t ms = int64_t(s[size_t(r.Upper)].Timestamp) - s[size_t(r.Lower)].Timestamp;
    return double(ms) / 1000.0;
}

} // namespace

const std::vector<double>& TDataList::RangeMagnitudes(const TRange& range) const
{
    TSpectrumMemo& memo = m_spectrumMemo;
    const size_t m = size_t(range.Count);
    const PlatformSample* s = m_samples.data() + range.Lower;
    bool same = memo.lower == range.Lower && memo.upper == range.Upper && memo.r.size() == m;
    for (size_t i = 0; same && i < m; ++i)
        same = memo.r[i] == s[i].R;
    if (same)
        return memo.magnitudes;

    memo = {};
    const std::vector<double>& window = HammingWindow(range.Count);
    std::vector<float> input(m);
    std::vector<double> r(m);
    for (size_t i = 0; i < m; ++i) {
        r[i] = s[i].R;
        input[i] = static_cast<float>(window[i] * s[i].R);
    }
    // R is real, so the transform's upper half mirrors the lower one: only bins 0 to m/2.
    std::vector<TComplex> bins(m / 2 + 1);
    FftReal(input.data(), bins.data(), m);
    std::vector<double> magnitudes(m / 2);
    for (size_t k = 0; k < m / 2; ++k) {
        // Products of floats are exact in double, so this is the plain modulus.
        const double re = bins[k].Re, im = bins[k].Im;
        magnitudes[k] = std::sqrt(re * re + im * im);
    }
    memo.r = std::move(r);
    memo.magnitudes = std::move(magnitudes);
    memo.lower = range.Lower;
    memo.upper = range.Upper;
    return memo.magnitudes;
}

void TDataList::ComputeSpectrum()
{
    const TRange r = EvaluatedRange();
    if (r.Count < 2)
        return;
    const std::vector<double>& b = RangeMagnitudes(r);
    const size_t values = size_t(r.Count / 2);
    std::vector<double> spectrum(values, 0.0);
    const double d = DurationSeconds(m_samples, r);
    if (d <= 0) {
        // No duration, no frequencies: an all-zero spectrum; the rates keep their values.
        m_spectrum = std::move(spectrum);
        return;
    }
    m_samplingRate = r.Count / d;
    m_maxFrequency = m_samplingRate / 2;
    // Two or three samples give a single value and no step between values: bin width 0, which
    // SpectrumAt answers with 0.
    m_binWidth = values > 1 ? m_maxFrequency / double(values - 1) : 0;
    spectrum[0] = b[0];
    double low = 0, mid = 0, high = 0;
    for (size_t k = 1; k < values; ++k) {
        const double m = b[k];
        spectrum[k] = m;
        const double f = double(k) * m_binWidth;
        if (f > 2.0)
            high += m;
        else if (f > 0.5)
            mid += m;
        else
            low += m;
    }
    double mx = 0;
    for (size_t k = 1; k < values; ++k)
        mx = std::max(mx, spectrum[k]);
    if (mx != 0)
        for (size_t k = 1; k < values; ++k)
            spectrum[k] /= mx;
    const double t = low + mid + high;
    if (t == 0) {
        m_visualShare = m_vestibularShare = m_muscularShare = 0;
    } else {
        m_visualShare = low / t;
        m_vestibularShare = mid / t;
        m_muscularShare = high / t;
    }
    m_spectrum = std::move(spectrum);
}

double TDataList::MaxFrequency()
{
    if (m_spectrum.empty())
        ComputeSpectrum();
    return m_maxFrequency;
}

double TDataList::BinWidth()
{
    if (m_spectrum.empty())
        ComputeSpectrum();
    return m_binWidth;
}

double TDataList::SpectrumAt(double frequency)
{
    if (m_spectrum.empty())
        ComputeSpectrum();
    if (!(m_binWidth > 0) || !(frequency >= 0))
        return 0;
    // Compared as a frequency too: (count × width) / width may round to just below count.
    const double count = double(m_spectrum.size());
    const double i = std::trunc(frequency / m_binWidth);
    if (frequency >= count * m_binWidth || !(i < count))
        return 0;
    // Index 0 stands for the lowest frequency shown, never the constant term.
    const size_t k = i == 0 ? 1 : size_t(i);
    return k < m_spectrum.size() ? m_spectrum[k] : 0;
}

double TDataList::VisualShare()
{
    if (m_spectrum.empty())
        ComputeSpectrum();
    return m_visualShare;
}

double TDataList::VestibularShare()
{
    if (m_spectrum.empty())
        ComputeSpectrum();
    return m_vestibularShare;
}

double TDataList::MuscularShare()
{
    if (m_spectrum.empty())
        ComputeSpectrum();
    return m_muscularShare;
}

void TDataList::BandIntensities(const double* edges, int edgeCount, double* out, int outCount) const
{
    std::fill(out, out + std::max(outCount, 0), 0.0);
    // The walk indexes edges and outputs alike, so it uses the bands both arrays have.
    const int top = std::min(edgeCount, outCount) - 1;
    const TRange r = EvaluatedRange();
    if (r.Count < 2 || top < 0)
        return;
    const double d = DurationSeconds(m_samples, r);
    if (d <= 0)
        return; // no duration, no frequencies: all bands stay 0
    const double fs = r.Count / d;
    const double df = fs / r.Count;
    // Walk down from the top: values at or above the current band's edge are averaged into
    // it; the first value below moves to the next lower band and is added in full.
    double f = fs / 2;
    int j = top;
    const std::vector<double>& b = RangeMagnitudes(r);
    for (int32_t k = r.Count / 2 - 1; k >= 1; --k) {
        const double m = b[size_t(k)];
        if (f >= edges[j]) {
            out[j] = (m + out[j]) / 2;
        } else {
            if (--j < 0)
                break;
            out[j] += m;
        }
        f -= df;
    }
    double sum = 0;
    for (int i = 0; i < outCount; ++i)
        sum += out[i];
    if (sum == 0)
        sum = 1;
    for (int i = 0; i < outCount; ++i)
        out[i] /= sum;
}

std::array<double, 9> TDataList::BandIntensities() const
{
    std::array<double, 9> out{};
    const TRange r = EvaluatedRange();
    const double d = r.Count >= 2 ? DurationSeconds(m_samples, r) : 0;
    if (d > 0) {
        // Checks that the shared transform still belongs to this range's samples (and forgets
        // the kept bands with it when not).
        RangeMagnitudes(r);
        TSpectrumMemo& memo = m_spectrumMemo;
        if (memo.bandsValid && memo.bandsDuration == d)
            return memo.bands;
        BandIntensities(kBandEdges.data(), int(kBandEdges.size()), out.data(), int(out.size()));
        memo.bands = out;
        memo.bandsDuration = d;
        memo.bandsValid = true;
        return out;
    }
    BandIntensities(kBandEdges.data(), int(kBandEdges.size()), out.data(), int(out.size()));
    return out;
}

std::array<int, 9> TDataList::BandLineCounts(int32_t count, double durationSeconds)
{
    std::array<int, 9> lines{};
    if (count < 2 || !(durationSeconds > 0))
        return lines;
    // The walk of BandIntensities, counting instead of summing.
    const double fs = count / durationSeconds;
    const double df = fs / count;
    double f = fs / 2;
    int j = int(kBandEdges.size()) - 1;
    for (int32_t k = count / 2 - 1; k >= 1; --k) {
        if (!(f >= kBandEdges[size_t(j)]) && --j < 0)
            break;
        ++lines[size_t(j)];
        f -= df;
    }
    return lines;
}

std::array<int, 9> TDataList::BandLineCounts() const
{
    const TRange r = EvaluatedRange();
    return BandLineCounts(r.Count, r.Count >= 2 ? DurationSeconds(m_samples, r) : 0);
}

double TDataList::RegulationShare(int group) const
{
    const std::array<double, 9> o = BandIntensities();
    double s8 = 0;
    for (int i = 0; i < 8; ++i)
        s8 += o[size_t(i)];
    if (s8 == 0)
        s8 = 1;
    switch (group) {
    case 0:
        return o[0] * 100 / s8;
    case 1:
        return (o[1] + o[2] + o[3]) * 100 / s8;
    case 2:
        return (o[4] + o[5]) * 100 / s8;
    case 3:
        return (o[6] + o[7]) * 100 / s8;
    default:
        return 0;
    }
}

} // namespace ostiv
