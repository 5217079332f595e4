#include "analysis/analysis_report.h"

#include "analysis/cop_measures.h"
#include "store/ostiv_error.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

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

std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out.push_back(ch);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(ch);
        }
    }
    return out + "\"";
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

// "0,03–0,1 Hz", …, "über 5 Hz": band j as a German text.
std::string BandText(size_t j)
{
    auto edge = [](double v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%g", v);
        std::string s = buf;
        for (char& c : s)
            if (c == '.')
                c = ',';
        return s;
    };
    return j + 1 < kBandEdges.size() ? edge(kBandEdges[j]) + "–" + edge(kBandEdges[j + 1]) + " Hz"
                                     : "über " + edge(kBandEdges[j]) + " Hz";
}

constexpr std::array<const char*, 4> kGroupTexts{"visuelle", "vestibuläre", "somatosensorische",
                                                 "cerebelläre"};

// The group of each of the first eight bands.
constexpr std::array<int, 8> kBandGroup{0, 1, 1, 1, 2, 2, 3, 3};

} // namespace

void RequireEvaluableTimestamps(const TDataList& list)
{
    const std::string fault = list.TimestampFault();
    if (!fault.empty())
        throw TOstivError(fault);
}

std::vector<std::string> AnalysisNotes(const TDataList& list)
{
    std::vector<std::string> notes;
    const TDataList::TRange r = list.EvaluatedRange();
    if (r.Count < 2)
        return notes;
    const std::array<int, 9> lines = list.BandLineCounts();
    const auto& s = list.Samples();
    const double seconds =
        (double(s[size_t(r.Upper)].Timestamp) - s[size_t(r.Lower)].Timestamp) / 1000.0;
    for (size_t j = 0; j < 8; ++j) {
        if (lines[j] > 0)
            continue;
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.1f", seconds);
        std::string d = duration;
        for (char& c : d)
            if (c == '.')
                c = ',';
        notes.push_back("Der Auswertebereich (" + d + " s) ist zu kurz für das Band " +
                        BandText(j) + ": es enthält keine Spektrallinie; Band und " +
                        kGroupTexts[size_t(kBandGroup[j])] +
                        " Regulation werden nicht angegeben (--).");
    }
    return notes;
}

namespace {

constexpr double kNotGiven = std::numeric_limits<double>::quiet_NaN();

} // namespace

std::vector<TLabelledValue> AnalysisValues(TDataList& list, double lowpassHz)
{
    RequireEvaluableTimestamps(list);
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
    v.push_back({"visual_share", "1", list.VisualShare()});
    v.push_back({"vestibular_share", "1", list.VestibularShare()});
    v.push_back({"muscular_share", "1", list.MuscularShare()});
    // A band the range is too short to resolve holds no line: its 0 (and the share of its
    // group, which the missing band would have changed) is not a result.
    const std::array<double, 9> bands = list.BandIntensities();
    const std::array<int, 9> lines = list.BandLineCounts();
    std::array<bool, 4> groupGiven{true, true, true, true};
    for (size_t j = 0; j < 8; ++j)
        if (lines[j] == 0)
            groupGiven[size_t(kBandGroup[j])] = false;
    for (size_t j = 0; j < bands.size(); ++j)
        v.push_back({"band_" + BandKey(j), "1", j < 8 && lines[j] == 0 ? kNotGiven : bands[j]});
    for (size_t g = 0; g < kGroupNames.size(); ++g)
        v.push_back({std::string("regulation_") + kGroupNames[g], "%",
                     groupGiven[g] ? list.RegulationShare(int(g)) : kNotGiven});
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
    v.push_back({"median_frequency", "Hz", m.median_frequency});
    v.push_back({"power_frequency_95", "Hz", m.power_frequency_95});
    return v;
}

std::vector<TLabelledValue> BlankAnalysisValues(const TDataList& list)
{
    // The names (and units) of the analysis of any list; an empty one computes nothing.
    TDataList empty(TDataList::KeepTimestamps());
    std::vector<TLabelledValue> v = AnalysisValues(empty, 0);
    for (TLabelledValue& e : v) {
        if (e.name == "samples")
            e.value = list.Count();
        else if (e.name == "range_first")
            e.value = list.LowerBound();
        else if (e.name == "range_last")
            e.value = list.UpperBound();
        else
            e.value = kNotGiven;
    }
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
                                    "mean_frequency",
                                    "median_frequency",
                                    "power_frequency_95"};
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
    std::string notes = "[";
    for (const std::string& n : AnalysisNotes(list))
        notes += (notes.size() > 1 ? ", " : "") + JsonText(n);
    o.Add("notes", notes + "]");
    return o.Text();
}

std::string AnalysisJsonFields(TDataList& list)
{
    RequireEvaluableTimestamps(list);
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
    mm.Add("median_frequency", m.median_frequency);
    mm.Add("power_frequency_95", m.power_frequency_95);
    o.Add("measures", "{" + mm.Text() + "}");
    return o.Text();
}

} // namespace ostiv
