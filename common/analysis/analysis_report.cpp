#include "analysis/analysis_report.h"

#include "analysis/cop_measures.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ostiv {

std::string JsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string JsonNumber6(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", value);
    return buf;
}

const char* ProgramVersion()
{
    return OSTIV_PROGRAM_VERSION;
}

namespace {

constexpr std::array<const char*, 4> kGroupNames{"visual", "vestibular", "somatosensory",
                                                 "cerebellar"};

// "0.03-0.1", …, "3-5", "5-": band j runs from edge j to edge j + 1, the last to the top.
std::string BandKey(size_t j)
{
    auto edge = [](double v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%g", v);
        return std::string(buf);
    };
    return edge(kBandEdges[j]) + "-" + (j + 1 < kBandEdges.size() ? edge(kBandEdges[j + 1]) : "");
}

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

std::vector<TLabelledValue> AnalysisValues(TDataList& list, double lowpassHz)
{
    std::vector<TLabelledValue> v;
    v.push_back({"samples", "1", double(list.Count()), true});
    v.push_back({"range_first", "1", double(list.LowerBound()), true});
    v.push_back({"range_last", "1", double(list.UpperBound()), true});
    v.push_back({"sampling_rate", "Hz", RangeSampleRate(list)});
    v.push_back({"lowpass_hz", "Hz", lowpassHz > 0 ? lowpassHz : 0});
    v.push_back({"average_radius", "mm", list.AverageRadius()});
    v.push_back({"sway_direction", "°", list.SwayDirection()});
    v.push_back({"average_deviation", "mm", list.AverageDeviation()});
    v.push_back({"average_speed", "mm/s", list.AverageSpeed()});
    v.push_back({"swept_area", "cm²", list.SweptArea()});
    v.push_back({"path_length", "mm", list.PathLength()});
    v.push_back({"visual_share", "%", list.VisualShare()});
    v.push_back({"vestibular_share", "%", list.VestibularShare()});
    v.push_back({"muscular_share", "%", list.MuscularShare()});
    const std::array<double, 9> bands = list.BandIntensities();
    for (size_t j = 0; j < bands.size(); ++j)
        v.push_back({"band_" + BandKey(j), "1", bands[j]});
    for (size_t g = 0; g < kGroupNames.size(); ++g)
        v.push_back(
            {std::string("regulation_") + kGroupNames[g], "%", list.RegulationShare(int(g))});
    const TCopMeasures m = ComputeCopMeasures(list, lowpassHz);
    v.push_back({"mean_distance", "mm", m.mean_distance});
    v.push_back({"rms_distance", "mm", m.rms_distance});
    v.push_back({"rms_ml", "mm", m.rms_ml});
    v.push_back({"rms_ap", "mm", m.rms_ap});
    v.push_back({"range_ml", "mm", m.range_ml});
    v.push_back({"range_ap", "mm", m.range_ap});
    v.push_back({"mean_velocity", "mm/s", m.mean_velocity});
    v.push_back({"mean_velocity_ml", "mm/s", m.mean_velocity_ml});
    v.push_back({"mean_velocity_ap", "mm/s", m.mean_velocity_ap});
    v.push_back({"ellipse_area_95", "mm²", m.ellipse_area_95});
    v.push_back({"sway_area_per_second", "mm²/s", m.sway_area_per_second});
    v.push_back({"mean_frequency", "Hz", m.mean_frequency});
    return v;
}

std::string AnalysisJsonFields(TDataList& list, double lowpassHz)
{
    const std::vector<TLabelledValue> v = AnalysisValues(list, lowpassHz);
    auto value = [&](const std::string& name) {
        for (const TLabelledValue& e : v)
            if (e.name == name)
                return e.value;
        return 0.0;
    };
    auto number = [&](const std::string& name) { return JsonNumber6(value(name)); };
    TMembers o;
    o.Add("samples", std::to_string(list.Count()));
    o.Add("range",
          "[" + std::to_string(list.LowerBound()) + ", " + std::to_string(list.UpperBound()) + "]");
    TMembers units;
    units.Add("samples", "\"1\"");
    units.Add("range", "\"1\"");
    const char* const characteristics[] = {
        "average_radius", "sway_direction", "average_deviation", "average_speed", "swept_area",
        "path_length",    "visual_share",   "vestibular_share",  "muscular_share"};
    auto unitOf = [&](const std::string& name) {
        for (const TLabelledValue& e : v)
            if (e.name == name)
                return "\"" + e.unit + "\"";
        return std::string("null");
    };
    for (const char* name : characteristics) {
        o.Add(name, number(name));
        units.Add(name, unitOf(name));
    }
    std::string array = "[";
    TMembers bandMembers;
    for (size_t j = 0; j < kBandEdges.size(); ++j) {
        const std::string n = number("band_" + BandKey(j));
        array += (j > 0 ? ", " : "") + n;
        bandMembers.Add(BandKey(j).c_str(), n);
    }
    o.Add("band_intensities", array + "]");
    units.Add("band_intensities", "\"1\"");
    array = "[";
    TMembers groupMembers;
    for (size_t g = 0; g < kGroupNames.size(); ++g) {
        const std::string n = number(std::string("regulation_") + kGroupNames[g]);
        array += (g > 0 ? ", " : "") + n;
        groupMembers.Add(kGroupNames[g], n);
    }
    o.Add("regulation", array + "]");
    units.Add("regulation", "\"%\"");
    const char* const measures[] = {"mean_distance",
                                    "rms_distance",
                                    "rms_ml",
                                    "rms_ap",
                                    "range_ml",
                                    "range_ap",
                                    "mean_velocity",
                                    "mean_velocity_ml",
                                    "mean_velocity_ap",
                                    "ellipse_area_95",
                                    "sway_area_per_second",
                                    "mean_frequency"};
    TMembers mm;
    for (const char* name : measures) {
        mm.Add(name, number(name));
        units.Add(name, unitOf(name));
    }
    o.Add("measures", "{" + mm.Text() + "}");
    o.Add("sampling_rate", number("sampling_rate"));
    units.Add("sampling_rate", "\"Hz\"");
    o.Add("lowpass_hz", lowpassHz > 0 ? JsonNumber6(lowpassHz) : "null");
    units.Add("lowpass_hz", "\"Hz\"");
    o.Add("bands", "{" + bandMembers.Text() + "}");
    units.Add("bands", "\"1\"");
    o.Add("regulation_groups", "{" + groupMembers.Text() + "}");
    units.Add("regulation_groups", "\"%\"");
    o.Add("units", "{" + units.Text() + "}");
    return o.Text();
}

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
