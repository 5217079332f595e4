#include "analysis/analysis_report.h"
#include "analysis/data_list.h"
#include "analysis/fft.h"
#include "analysis/recording_file.h"
#include "tests/analysis/list_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace ostiv {
namespace {

using test::ClosedList;
using test::RecordingList;
using test::TPoint;

// n samples of sideways sway around (30, 0) mm, so R follows x: a sine of `hz` plus a little
// noise, stamped by `stamp`.
template <typename Stamp> std::vector<TPoint> Sway(int n, double hz, Stamp stamp, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 0.1);
    std::vector<TPoint> p;
    for (int i = 0; i < n; ++i) {
        const double t = stamp(i) / 1000.0;
        p.push_back(
            {stamp(i), 30 + 20 * std::sin(2 * std::numbers::pi * hz * t) + noise(rng), noise(rng)});
    }
    return p;
}

std::vector<TPoint> Sway25(int n, double hz, unsigned seed = 1)
{
    return Sway(
        n, hz, [](int i) { return i * 25; }, seed);
}

TEST(Spectrum, RatesOfAThousandSamplesOver24975Ms)
{
    TDataList list = ClosedList(Sway25(1000, 0.4));
    const double rate = 1000 / 24.975;
    EXPECT_DOUBLE_EQ(list.MaxFrequency(), rate / 2);
    EXPECT_DOUBLE_EQ(list.SamplingRate(), rate);
    EXPECT_DOUBLE_EQ(list.BinWidth(), rate / 2 / 499);
    ASSERT_EQ(list.Spectrum().size(), 500u);
    EXPECT_EQ(list.SpectrumAt(0), list.Spectrum()[1]);
    EXPECT_EQ(list.SpectrumAt(7.3), list.Spectrum()[size_t(7.3 / list.BinWidth())]);
    EXPECT_EQ(list.SpectrumAt(500 * list.BinWidth()), 0);
    EXPECT_EQ(list.SpectrumAt(1e9), 0);
    // Normalised to the largest value from index 1 on; beyond the window's leak of the constant
    // term into index 1 the largest value sits at the sway frequency.
    const auto& s = list.Spectrum();
    EXPECT_EQ(*std::max_element(s.begin() + 1, s.end()), 1);
    const auto peak = std::max_element(s.begin() + 3, s.end());
    EXPECT_NEAR(double(peak - s.begin()) * list.BinWidth(), 0.4, 2 * list.BinWidth());
}

TEST(Spectrum, ValuesAreTheWindowedTransformOfR)
{
    // 30 samples, 100 ms apart: 15 values, rate 30 / 2.9 s, bin width (rate / 2) / 14 ≈ 0.37 Hz,
    // so all three shares get values.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(-40, 40);
    std::vector<TPoint> p;
    for (int i = 0; i < 30; ++i)
        p.push_back({i * 100, pos(rng), pos(rng)});
    TDataList list = ClosedList(p);
    list.ComputeSpectrum();
    const auto& s = list.Spectrum();
    ASSERT_EQ(s.size(), 15u);

    std::vector<double> mag(15);
    for (size_t k = 0; k < 15; ++k) {
        std::complex<double> sum = 0;
        for (size_t i = 0; i < 30; ++i) {
            const double w = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(i) / 29);
            sum += w * list.Get(int32_t(i)).R *
                   std::polar(1.0, -2 * std::numbers::pi * double(i * k) / 30);
        }
        mag[k] = std::abs(sum);
    }
    const double mx = *std::max_element(mag.begin() + 1, mag.end());
    EXPECT_NEAR(s[0], mag[0], 1e-5 * mag[0]); // the constant term is kept unscaled
    for (size_t k = 1; k < 15; ++k)
        EXPECT_NEAR(s[k], mag[k] / mx, 1e-5) << k;

    const double bin = 30 / 2.9 / 2 / 14;
    EXPECT_DOUBLE_EQ(list.BinWidth(), bin);
    double low = 0, mid = 0, high = 0;
    for (size_t k = 1; k < 15; ++k)
        (k * bin > 2 ? high : k * bin > 0.5 ? mid : low) += mag[k];
    ASSERT_GT(low * mid * high, 0);
    EXPECT_NEAR(list.VisualShare(), low / (low + mid + high), 1e-6);
    EXPECT_NEAR(list.VestibularShare(), mid / (low + mid + high), 1e-6);
    EXPECT_NEAR(list.MuscularShare(), high / (low + mid + high), 1e-6);
}

TEST(Spectrum, SharesSplitAtHalfAndTwoHertz)
{
    const struct
    {
        double hz;
        int dominant; // 0 visual, 1 vestibular, 2 muscular
    } cases[] = {{0.2, 0}, {1.2, 1}, {4.0, 2}};
    for (const auto& c : cases) {
        TDataList list = ClosedList(Sway25(1200, c.hz));
        const double shares[3] = {list.VisualShare(), list.VestibularShare(), list.MuscularShare()};
        EXPECT_NEAR(shares[0] + shares[1] + shares[2], 1, 1e-12) << c.hz;
        EXPECT_EQ(std::max_element(shares, shares + 3) - shares, c.dominant) << c.hz;
    }
}

TEST(Spectrum, NothingWhileRecordingOrBelowTwoSamples)
{
    TDataList recording = RecordingList(Sway25(100, 1));
    TDataList one = ClosedList({{0, 1, 2}});
    for (TDataList* list : {&recording, &one}) {
        EXPECT_EQ(list->VisualShare() + list->VestibularShare() + list->MuscularShare(), 0);
        EXPECT_TRUE(list->Spectrum().empty());
        for (const double o : list->BandIntensities())
            EXPECT_EQ(o, 0);
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(list->RegulationShare(g), 0);
    }
}

TEST(Spectrum, TwoOrThreeSamplesLeaveNoUndefinedBinWidth)
{
    for (const int n : {2, 3}) {
        TDataList list = ClosedList(Sway25(n, 1));
        list.ComputeSpectrum();
        ASSERT_EQ(list.Spectrum().size(), 1u);
        EXPECT_GT(list.Spectrum()[0], 0);
        EXPECT_EQ(list.BinWidth(), 0);
        EXPECT_EQ(list.SpectrumAt(0), 0);
        EXPECT_EQ(list.SpectrumAt(3), 0);
        EXPECT_EQ(list.VisualShare(), 0);
    }
}

TEST(Spectrum, ZeroDurationGivesZeroSpectrumAndBands)
{
    TDataList list = ClosedList(Sway(64, 1, [](int) { return 500; }));
    list.ComputeSpectrum();
    EXPECT_EQ(list.Spectrum(), std::vector<double>(32, 0.0));
    EXPECT_EQ(list.VisualShare(), 0);
    for (const double o : list.BandIntensities())
        EXPECT_EQ(o, 0);
}

// The band intensities and regulation groups of a closed list written out from their
// definition, independently of the library: Hamming-windowed R, its transform summed directly in
// long double, the walk down from the top band.
struct TReference
{
    std::array<double, 9> bands{};
    double groups[4]{};
    double shares[3]{}; // visual, vestibular, muscular
};

TReference ReferenceOf(const TDataList& list)
{
    const int32_t lo = list.LowerBound();
    const int32_t m = list.UpperBound() - lo + 1;
    std::vector<long double> x(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
        const double w = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / (m - 1));
        x[size_t(i)] = static_cast<float>(w * list.Get(lo + i).R);
    }
    std::vector<long double> c(static_cast<size_t>(m)), sn(static_cast<size_t>(m));
    for (int32_t i = 0; i < m; ++i) {
        const long double a = 2 * std::numbers::pi_v<long double> * i / m;
        c[size_t(i)] = std::cos(a);
        sn[size_t(i)] = std::sin(a);
    }
    std::vector<double> mag(static_cast<size_t>(m / 2));
    for (int32_t k = 0; k < m / 2; ++k) {
        long double re = 0, im = 0;
        int32_t idx = 0;
        for (int32_t j = 0; j < m; ++j) {
            re += x[size_t(j)] * c[size_t(idx)];
            im -= x[size_t(j)] * sn[size_t(idx)];
            idx += k;
            if (idx >= m)
                idx -= m;
        }
        mag[size_t(k)] = double(std::sqrt(re * re + im * im));
    }
    TReference r;
    const double d = (list.Get(list.UpperBound()).Timestamp - list.Get(lo).Timestamp) / 1000.0;
    const double fs = m / d, df = fs / m;
    double f = fs / 2;
    int j = 8;
    for (int k = m / 2 - 1; k >= 1; --k, f -= df) {
        if (f >= kBandEdges[size_t(j)]) {
            r.bands[size_t(j)] = (mag[size_t(k)] + r.bands[size_t(j)]) / 2;
        } else {
            if (--j < 0)
                break;
            r.bands[size_t(j)] += mag[size_t(k)];
        }
    }
    const double all = std::accumulate(r.bands.begin(), r.bands.end(), 0.0);
    for (double& b : r.bands)
        b /= all;
    const double s8 = 1.0 - r.bands[8];
    r.groups[0] = r.bands[0] * 100 / s8;
    r.groups[1] = (r.bands[1] + r.bands[2] + r.bands[3]) * 100 / s8;
    r.groups[2] = (r.bands[4] + r.bands[5]) * 100 / s8;
    r.groups[3] = (r.bands[6] + r.bands[7]) * 100 / s8;
    const double bin = fs / 2 / (m / 2 - 1);
    double part[3] = {0, 0, 0};
    for (int k = 1; k < m / 2; ++k)
        part[k * bin > 2 ? 2 : k * bin > 0.5 ? 1 : 0] += mag[size_t(k)];
    for (int i = 0; i < 3; ++i)
        r.shares[i] = part[i] / (part[0] + part[1] + part[2]);
    return r;
}

// The four recordings (60 s at 10 ms) cut to prime lengths, which have no factor the radix
// passes handle: the old limit 4093 itself, primes above it and one below the cut-over's
// neighbourhood. Bands, groups and shares are what their definition gives, within the rounding
// of a single-precision transform.
TEST(Spectrum, RecordingsCutToPrimeLengthsMatchTheReference)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
    // The reference sums directly, which the sanitizer build makes slow: two lengths there.
    const std::vector<int32_t> kLengths{1999, 4099};
#else
    const std::vector<int32_t> kLengths{1999, 4093, 4099, 5987};
#endif
    for (const char* file : {"quiet-standing-eyes-open.csv", "quiet-standing-eyes-open-2.csv",
                             "quiet-standing-eyes-closed.csv", "foam-eyes-closed.csv"}) {
        std::ifstream in(std::string(OSTIV_RECORDINGS_DIR) + "/" + file);
        const TDataList whole = ReadCopRecording(in);
        ASSERT_EQ(whole.Count(), 6000) << file;
        for (const int32_t length : kLengths) {
            TDataList list = whole;
            list.SetLowerBound(6000 - length);
            ASSERT_EQ(list.RangeCount(), length);
            const TReference ref = ReferenceOf(list);
            const auto bands = list.BandIntensities();
            for (size_t i = 0; i < 9; ++i)
                EXPECT_NEAR(bands[i], ref.bands[i], 1e-6) << file << " " << length << " " << i;
            for (int g = 0; g < 4; ++g)
                EXPECT_NEAR(list.RegulationShare(g), ref.groups[g], 1e-4)
                    << file << " " << length << " group " << g;
            // The cached spectrum belongs to the range at its first use.
            EXPECT_NEAR(list.VisualShare(), ref.shares[0], 1e-6) << file << " " << length;
            EXPECT_NEAR(list.VestibularShare(), ref.shares[1], 1e-6) << file << " " << length;
            EXPECT_NEAR(list.MuscularShare(), ref.shares[2], 1e-6) << file << " " << length;
            EXPECT_EQ(list.Spectrum().size(), size_t(length / 2));
        }
    }
}

// The transform of a range is made once and shared; results are those of a list that computes
// them afresh, also when the samples change under unchanged bounds.
TEST(Spectrum, SharedTransformFollowsTheSamplesUnderTheSameBounds)
{
    auto points = Sway25(400, 0.2);
    const auto fast = Sway25(400, 3.5, 2);
    points.insert(points.end(), fast.begin(), fast.end());
    for (size_t i = 0; i < points.size(); ++i)
        points[i].t = int32_t(i) * 25;
    TDataList list = ClosedList(points);
    list.SetUpperBound(399);
    const TDataList firstHalf =
        ClosedList(std::vector<TPoint>(points.begin(), points.begin() + 400));
    EXPECT_EQ(list.BandIntensities(), firstHalf.BandIntensities());
    EXPECT_EQ(list.RegulationShare(0), firstHalf.RegulationShare(0));
    EXPECT_EQ(list.RegulationShare(3), firstHalf.RegulationShare(3));

    // Dropping the first 400 samples leaves bounds 0 and 399 over the other samples.
    list.ClipTime(400 * 25, 799 * 25);
    ASSERT_EQ(list.RangeCount(), 400);
    TDataList secondHalf = ClosedList(std::vector<TPoint>(points.begin() + 400, points.end()));
    EXPECT_EQ(list.BandIntensities(), secondHalf.BandIntensities());
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(list.RegulationShare(g), secondHalf.RegulationShare(g)) << g;
    EXPECT_EQ(list.VisualShare(), secondHalf.VisualShare());
}

TEST(Spectrum, CacheKeepsTheEarlierRangeWhileBandsFollowTheBounds)
{
    auto points = Sway25(800, 0.2);
    const auto fast = Sway25(800, 3.5, 2);
    points.insert(points.end(), fast.begin(), fast.end());
    for (size_t i = 0; i < points.size(); ++i)
        points[i].t = int32_t(i) * 25;
    TDataList list = ClosedList(points);
    const double visual = list.VisualShare();
    const auto spectrum = list.Spectrum();
    const double group0 = list.RegulationShare(0);

    list.SetLowerBound(800);
    EXPECT_EQ(list.VisualShare(), visual);
    EXPECT_EQ(list.Spectrum(), spectrum);
    const TDataList secondHalf =
        ClosedList(std::vector<TPoint>(points.begin() + 800, points.end()));
    EXPECT_NE(list.RegulationShare(0), group0);
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(list.RegulationShare(g), secondHalf.RegulationShare(g)) << g;
    EXPECT_EQ(list.BandIntensities(), secondHalf.BandIntensities());

    list.SetEnabled(true); // clears: the cache goes with the samples
    EXPECT_TRUE(list.Spectrum().empty());
    EXPECT_EQ(list.VisualShare(), 0);
}

TEST(Spectrum, RegulationGroups)
{
    TDataList list = ClosedList(Sway25(1200, 0.3));
    double sum = 0;
    for (int g = 0; g < 4; ++g)
        sum += list.RegulationShare(g);
    EXPECT_NEAR(sum, 100, 1e-9);
    EXPECT_EQ(list.RegulationShare(4), 0);
    EXPECT_EQ(list.RegulationShare(-1), 0);
    const auto o = list.BandIntensities();
    EXPECT_NEAR(std::accumulate(o.begin(), o.end(), 0.0), 1, 1e-12);
    // The sway at 0.3 Hz stands out against the neighbouring bands.
    EXPECT_GT(o[2], o[1]);
    EXPECT_GT(o[2], o[3]);
    EXPECT_NEAR(list.RegulationShare(0), o[0] * 100 / (1 - o[8]), 1e-9);
}

// The band walk restated by frequency: each magnitude goes to the band whose edge it is at or
// above; the top band averages from the start, a lower band adds its first value in full and
// averages the rest. Magnitudes come from a double-precision DFT.
std::vector<double> ReferenceBands(const std::vector<TPoint>& p, double fs)
{
    const size_t m = p.size();
    std::vector<double> a(m);
    for (size_t i = 0; i < m; ++i) {
        const double w = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(i) / double(m - 1));
        a[i] = w * std::hypot(p[i].x, p[i].y) / kPlateHalfWidthMm;
    }
    std::vector<double> o(9, 0.0);
    std::vector<bool> entered(9, false);
    entered[8] = true;
    const double df = fs / double(m);
    double f = fs / 2;
    for (size_t k = m / 2 - 1; k >= 1; --k, f -= df) {
        std::complex<double> sum = 0;
        for (size_t j = 0; j < m; ++j)
            sum += a[j] * std::polar(1.0, -2 * std::numbers::pi * double((j * k) % m) / double(m));
        int band = 8;
        while (band >= 0 && f < kBandEdges[size_t(band)])
            --band;
        if (band < 0)
            break;
        if (entered[size_t(band)]) {
            o[size_t(band)] = (std::abs(sum) + o[size_t(band)]) / 2;
        } else {
            o[size_t(band)] = std::abs(sum);
            entered[size_t(band)] = true;
        }
    }
    const double s = std::accumulate(o.begin(), o.end(), 0.0);
    for (double& v : o)
        v /= s;
    return o;
}

TEST(Spectrum, BandWalkAtFortyHertzOverTwelveHundredSamples)
{
    // fs = 40 Hz, df = 1/30 Hz: the walk starts at 20 Hz; entry 8 averages 20 Hz down to 5 Hz
    // (its first value halved), entry 7 starts with the first value below 5 Hz in full.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 2);
    std::vector<TPoint> p;
    for (int i = 0; i < 1200; ++i)
        p.push_back({int32_t(std::lround(i * 30000.0 / 1199)), 10 + noise(rng), 5 + noise(rng)});
    TDataList list = ClosedList(p);
    const auto o = list.BandIntensities();
    const auto expected = ReferenceBands(p, 1200 / 30.0);
    for (size_t j = 0; j < 9; ++j)
        EXPECT_NEAR(o[j], expected[j], 1e-3 * expected[j] + 1e-9) << "entry " << j;
}

TEST(Spectrum, BandIntensitiesUseTheBandsBothArraysHave)
{
    TDataList list = ClosedList(Sway25(1000, 0.3));
    double out[12];
    std::fill(std::begin(out), std::end(out), 9.0);
    list.BandIntensities(kBandEdges.data(), 9, out, 12); // three extra outputs: zeroed
    EXPECT_EQ(out[9] + out[10] + out[11], 0);
    double few[4] = {};
    list.BandIntensities(kBandEdges.data(), 9, few, 4); // walk confined to four bands
    EXPECT_NEAR(few[0] + few[1] + few[2] + few[3], 1, 1e-12);
}

} // namespace
} // namespace ostiv

namespace ostiv {
namespace {

// A 30 s recording narrowed to 18 s: the 0.03–0.1 Hz band holds no spectral line any more, so
// its 0 (and the visual group's 0 %) is no result. The other bands keep their numbers.
TEST(BandLines, BandWithoutALineIsNotGivenButNamed)
{
    std::ifstream in(std::string(OSTIV_RECORDINGS_DIR) + "/quiet-standing-eyes-open.csv");
    TDataList list = ReadCopRecording(in);
    const struct
    {
        int32_t last;
        std::vector<size_t> empty;
    } cases[] = {{2999, {}}, {1799, {0}}, {599, {0, 1, 2}}};
    for (const auto& c : cases) {
        list.SetLowerBound(0);
        list.SetUpperBound(c.last);
        const std::array<int, 9> lines = list.BandLineCounts();
        const std::array<double, 9> bands = list.BandIntensities();
        const std::vector<TLabelledValue> values = AnalysisValues(list, 0);
        auto value = [&](const std::string& name) {
            for (const TLabelledValue& v : values)
                if (v.name == name)
                    return v.value;
            return -1.0;
        };
        const std::vector<std::string> notes = AnalysisNotes(list);
        EXPECT_EQ(notes.size(), c.empty.size()) << c.last;
        for (size_t j = 0; j < 8; ++j) {
            const bool empty = std::find(c.empty.begin(), c.empty.end(), j) != c.empty.end();
            EXPECT_EQ(lines[j] == 0, empty) << c.last << " band " << j;
            if (empty) {
                EXPECT_EQ(bands[j], 0) << "the walk put nothing there either";
            }
        }
        const double visual = value("regulation_visual");
        EXPECT_EQ(std::isnan(visual), !c.empty.empty()) << c.last << ": " << visual;
        EXPECT_EQ(std::isnan(value("band_0.03-0.1")), !c.empty.empty()) << c.last;
        EXPECT_EQ(std::isnan(value("regulation_vestibular")), c.empty.size() > 1) << c.last;
        EXPECT_TRUE(std::isfinite(value("regulation_somatosensory")));
        EXPECT_TRUE(std::isfinite(value("band_0.5-0.75")));
        if (!c.empty.empty()) {
            EXPECT_NE(notes[0].find("ist zu kurz für das Band 0,03–0,1 Hz"), std::string::npos)
                << notes[0];
            EXPECT_NE(notes[0].find("visuelle Regulation"), std::string::npos) << notes[0];
            const std::string json = AnalysisJsonFields(list, 0);
            EXPECT_NE(json.find("\"regulation\": [null, "), std::string::npos) << json;
            EXPECT_NE(json.find("\"notes\": [\"Der Auswertebereich ("), std::string::npos);
        } else {
            EXPECT_NE(AnalysisJsonFields(list, 0).find("\"notes\": []"), std::string::npos);
        }
    }
}

} // namespace
} // namespace ostiv
