#include "analysis_report.h"

#include "cop_measures.h"

#include <charconv>
#include <cmath>

namespace ostiv {

std::string JsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

namespace {

class TMembers
{
public:
    void Add(const char* name, const std::string& json)
    {
        if (!m_text.empty())
            m_text += ", ";
        m_text += '"';
        m_text += name;
        m_text += "\": ";
        m_text += json;
    }
    void Add(const char* name, double value) { Add(name, JsonNumber(value)); }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

template <typename Range> std::string JsonArray(const Range& values)
{
    std::string s = "[";
    for (const double v : values) {
        if (s.size() > 1)
            s += ", ";
        s += JsonNumber(v);
    }
    return s + "]";
}

} // namespace

std::string AnalysisJsonFields(TDataList& list)
{
    TMembers o;
    o.Add("samples", std::to_string(list.Count()));
    o.Add("range",
          "[" + std::to_string(list.LowerBound()) + ", " + std::to_string(list.UpperBound()) + "]");
    o.Add("average_radius", list.AverageRadius());
    o.Add("sway_direction", list.SwayDirection());
    o.Add("average_deviation", list.AverageDeviation());
    o.Add("average_speed", list.AverageSpeed());
    o.Add("swept_area", list.SweptArea());
    o.Add("path_length", list.PathLength());
    o.Add("visual_share", list.VisualShare());
    o.Add("vestibular_share", list.VestibularShare());
    o.Add("muscular_share", list.MuscularShare());
    o.Add("band_intensities", JsonArray(list.BandIntensities()));
    double groups[4];
    for (int g = 0; g < 4; ++g)
        groups[g] = list.RegulationShare(g);
    o.Add("regulation", JsonArray(groups));

    const TCopMeasures m = ComputeCopMeasures(list);
    TMembers mm;
    mm.Add("mean_distance", m.mean_distance);
    mm.Add("rms_distance", m.rms_distance);
    mm.Add("rms_ml", m.rms_ml);
    mm.Add("rms_ap", m.rms_ap);
    mm.Add("range_ml", m.range_ml);
    mm.Add("range_ap", m.range_ap);
    mm.Add("mean_velocity", m.mean_velocity);
    mm.Add("mean_velocity_ml", m.mean_velocity_ml);
    mm.Add("mean_velocity_ap", m.mean_velocity_ap);
    mm.Add("ellipse_area_95", m.ellipse_area_95);
    mm.Add("sway_area_per_second", m.sway_area_per_second);
    mm.Add("mean_frequency", m.mean_frequency);
    o.Add("measures", "{" + mm.Text() + "}");
    return o.Text();
}

} // namespace ostiv
