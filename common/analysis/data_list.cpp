#include "analysis/data_list.h"

#include "store/ostiv_error.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ostiv {

TDataList::ResolutionSource TDataList::KeepTimestamps()
{
    return [] { return int32_t{0}; };
}

TDataList::TDataList(ResolutionSource resolution) : m_resolution(std::move(resolution))
{
    if (!m_resolution)
        m_resolution = KeepTimestamps();
}

std::string TimestampFault(const std::vector<int32_t>& stamps, int32_t lower, int32_t upper)
{
    for (size_t i = 0; i < stamps.size(); ++i) {
        const int32_t t = stamps[i];
        const std::string where =
            "Messwert " + std::to_string(i + 1) + " (Zeitstempel " + std::to_string(t) + " ms)";
        if (t < 0)
            return "Die Zeitstempel sind beschädigt: " + where + " ist negativ.";
        if (i > 0 && t < stamps[i - 1])
            return "Die Zeitstempel sind beschädigt: " + where + " liegt vor Messwert " +
                   std::to_string(i) + " (" + std::to_string(stamps[i - 1]) +
                   " ms); die Messwerte sind nicht in der Reihenfolge der Aufnahme.";
    }
    if (lower >= 0 && upper > lower && size_t(upper) < stamps.size() &&
        stamps[size_t(upper)] == stamps[size_t(lower)])
        return "Die Zeitstempel sind beschädigt: Messwert " + std::to_string(lower + 1) + " bis " +
               std::to_string(upper + 1) + " tragen alle den Zeitstempel " +
               std::to_string(stamps[size_t(lower)]) + " ms; der Bereich hat keine Dauer.";
    return {};
}

std::string TDataList::TimestampFault() const
{
    std::vector<int32_t> stamps(m_samples.size());
    for (size_t i = 0; i < m_samples.size(); ++i)
        stamps[i] = m_samples[i].Timestamp;
    const TRange r = EvaluatedRange();
    return ostiv::TimestampFault(stamps, r.Lower, r.Count >= 2 ? r.Upper : -1);
}

PlatformSample TDataList::Get(int32_t index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("Listenindex überschreitet das Maximum (" + std::to_string(index) +
                                ")");
    return m_samples[static_cast<size_t>(index)];
}

int32_t TDataList::Add(const PlatformSample& sample)
{
    if (!m_enabled)
        throw TOstivError(
            "Die Liste ist nicht aktiviert. Es können keine neuen Daten hinzugefügt werden.");
    m_samples.push_back(sample);
    return Count() - 1;
}

void TDataList::Clear()
{
    m_samples.clear();
    m_visualShare = m_vestibularShare = m_muscularShare = 0;
    m_spectrum.clear();
    m_spectrumMemo = {};
}

void TDataList::SetEnabled(bool enabled)
{
    if (enabled) {
        Clear();
        m_enabled = true;
        m_lowerBound = m_upperBound = -1;
        return;
    }
    m_enabled = false;
    // Samples at the front stamped later than their successor belong to an earlier stream.
    size_t drop = 0;
    while (m_samples.size() - drop > 1 && m_samples[drop].Timestamp > m_samples[drop + 1].Timestamp)
        ++drop;
    m_samples.erase(m_samples.begin(), m_samples.begin() + static_cast<ptrdiff_t>(drop));
    if (m_samples.size() > 1) {
        const int32_t d = m_samples[1].Timestamp - m_samples[0].Timestamp;
        const int32_t t = m_resolution();
        if (t != 0 && d != t) {
            for (size_t i = 0; i < m_samples.size(); ++i)
                m_samples[i].Timestamp = static_cast<int32_t>(i) * t;
        }
    }
    SetLowerBound(0);
    SetUpperBound(Count() - 1);
}

// A bound is only ever read while it lies inside the samples: one left outside by Clear reads
// as unset, so no caller can be handed an index past the list.
int32_t TDataList::LowerBound() const
{
    if (m_enabled || m_lowerBound < 0 || m_lowerBound >= Count())
        return 0;
    return m_lowerBound;
}

int32_t TDataList::UpperBound() const
{
    if (!m_enabled && m_upperBound >= 0 && m_upperBound < Count())
        return m_upperBound;
    return std::max(Count() - 1, 0);
}

int32_t TDataList::RangeCount() const
{
    if (m_enabled || m_lowerBound < 0 || m_lowerBound >= Count() || m_upperBound < 0 ||
        m_upperBound >= Count())
        return Count();
    return UpperBound() - LowerBound() + 1;
}

// Bounds come from stored files (any 32-bit value), so the arithmetic runs in 64 bits and a bound
// that does not leave three samples inside the list is not stored.
void TDataList::SetLowerBound(int32_t index)
{
    const int64_t i = index;
    m_lowerBound = (i < 0 || int64_t{UpperBound()} < i + 2) ? -1 : index;
}

void TDataList::SetUpperBound(int32_t index)
{
    const int64_t i = index;
    m_upperBound = (i > int64_t{Count()} - 1 || i - 2 < int64_t{LowerBound()}) ? -1 : index;
}

void TDataList::ClipTime(int32_t fromMs, int32_t toMs)
{
    if (m_enabled)
        return;
    std::erase_if(m_samples, [&](const PlatformSample& s) {
        return s.Timestamp < fromMs || s.Timestamp > toMs;
    });
    // A lower bound that no longer leaves three samples (or lies past the shortened list) is
    // dropped rather than kept pointing outside it.
    if (m_lowerBound >= 0 && int64_t{m_lowerBound} + 2 > int64_t{Count()} - 1)
        m_lowerBound = -1;
    SetUpperBound(Count() - 1);
}

TDataList::TRange TDataList::EvaluatedRange() const
{
    if (m_enabled || m_samples.empty())
        return {};
    TRange r;
    r.Lower = std::min(LowerBound(), Count() - 1);
    r.Upper = std::min(UpperBound(), Count() - 1);
    r.Count = std::max(r.Upper - r.Lower + 1, 0);
    return r;
}

namespace {

template <typename Field> double MaxOverRange(const TDataList& list, Field field)
{
    const TDataList::TRange r = list.EvaluatedRange();
    if (r.Count == 0)
        return 0;
    const auto& s = list.Samples();
    double best = field(s[static_cast<size_t>(r.Lower)]);
    for (int32_t i = r.Lower + 1; i <= r.Upper; ++i)
        best = std::max(best, field(s[static_cast<size_t>(i)]));
    return best;
}

} // namespace

double TDataList::MaxAbsX() const
{
    return MaxOverRange(*this, [](const PlatformSample& s) { return std::fabs(s.X_mm); });
}

double TDataList::MaxAbsY() const
{
    return MaxOverRange(*this, [](const PlatformSample& s) { return std::fabs(s.Y_mm); });
}

double TDataList::MaxR() const
{
    return MaxOverRange(*this, [](const PlatformSample& s) { return s.R_mm; });
}

} // namespace ostiv
