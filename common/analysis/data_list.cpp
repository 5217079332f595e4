#include "data_list.h"

#include "ostiv_error.h"
#include "platform_link.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ostiv {

TDataList::TDataList(ResolutionSource resolution) : m_resolution(std::move(resolution))
{
    if (!m_resolution)
        m_resolution = [] { return Link().Resolution; };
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
    while (m_samples.size() - drop > 1 &&
           m_samples[drop].Timestamp > m_samples[drop + 1].Timestamp)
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

int32_t TDataList::LowerBound() const
{
    return (m_enabled || m_lowerBound < 0) ? 0 : m_lowerBound;
}

int32_t TDataList::UpperBound() const
{
    if (!m_enabled && m_upperBound >= 0)
        return m_upperBound;
    return std::max(Count() - 1, 0);
}

int32_t TDataList::RangeCount() const
{
    if (m_enabled || m_lowerBound < 0 || m_upperBound < 0)
        return Count();
    return UpperBound() - LowerBound() + 1;
}

void TDataList::SetLowerBound(int32_t index)
{
    m_lowerBound = UpperBound() < index + 2 ? -1 : index;
}

void TDataList::SetUpperBound(int32_t index)
{
    m_upperBound = index - 2 < LowerBound() ? -1 : index;
}

void TDataList::ClipTime(int32_t fromMs, int32_t toMs)
{
    if (m_enabled)
        return;
    std::erase_if(m_samples, [&](const PlatformSample& s) {
        return s.Timestamp < fromMs || s.Timestamp > toMs;
    });
    SetUpperBound(Count() - 1);
}

TDataList::TRange TDataList::EvaluatedRange() const
{
    if (m_enabled || m_samples.empty())
        return {};
    TRange r;
    r.Lower = LowerBound();
    r.Upper = std::min(UpperBound(), Count() - 1);
    r.Count = std::max(r.Upper - r.Lower + 1, 0);
    return r;
}

namespace {

template <typename Field>
double MaxOverRange(const TDataList& list, Field field)
{
    if (list.Enabled() || list.Count() == 0)
        return 0;
    const auto& s = list.Samples();
    const int32_t lower = list.LowerBound();
    const int32_t upper = std::min(list.UpperBound(), list.Count() - 1);
    double best = field(s[static_cast<size_t>(lower)]);
    for (int32_t i = lower + 1; i <= upper; ++i)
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
