#include "script/ruby_datalist.h"

#include "analysis/analysis_report.h"
#include "analysis/cop_measures.h"
#include "analysis/data_list.h"
#include "script/number_text.h"
#include "script/ruby_binding.h"
#include "store/logger.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"

#if OSTIV_SCRIPT_SETTINGS
#include "store/settings.h"
#endif

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace ostiv {

namespace {

TDataList* g_list = nullptr;
std::optional<double> g_clinicalLowpassHz; // read from the settings on first use
uint64_t g_generation = 0;                 // which definition g_list belongs to
std::unique_ptr<TLogger> g_log;

TDataList& List()
{
    if (g_list == nullptr)
        throw TScriptError(
            rb_eRuntimeError,
            "DataList ist mit keiner Messwertliste verbunden (Fenster geschlossen).");
    return *g_list;
}

void Trace(const char* text)
{
    g_log->LogString(text);
}

// The characteristic getters: one trace line, one Float.
template <double (TDataList::*Getter)() const> VALUE Characteristic(const char* trace)
{
    return RubyGuard([&] {
        TDataList& list = List();
        Trace(trace);
        return FloatValue((list.*Getter)());
    });
}

template <double (TDataList::*Getter)()> VALUE Share(const char* trace)
{
    return RubyGuard([&] {
        TDataList& list = List();
        Trace(trace);
        return FloatValue((list.*Getter)());
    });
}

// Signed extremes over the clip range, also while recording; the index error of the list on an
// empty one.
template <typename Field, typename Better>
VALUE Extreme(const char* trace, Field field, Better better)
{
    return RubyGuard([&] {
        const TDataList& list = List();
        Trace(trace);
        const int32_t lower = list.LowerBound();
        const int32_t upper = std::min(list.UpperBound(), list.Count() - 1);
        double m = field(list.Get(lower));
        const auto& samples = list.Samples();
        for (int32_t i = lower; i <= upper; ++i) {
            const double v = field(samples[static_cast<size_t>(i)]);
            if (better(v, m))
                m = v;
        }
        return FloatValue(m);
    });
}

template <typename Field> VALUE SampleValue(const char* name, VALUE index, Field field)
{
    return RubyGuard([&] {
        const int32_t i = ArgInt(index);
        const double v = field(List().Get(i));
        if (name != nullptr)
            g_log->LogString(std::string("DataList.") + name + "(" + std::to_string(i) +
                             ") : " + FormatGeneral15(v, LocaleDecimalPoint()));
        return FloatValue(v);
    });
}

VALUE SetEnabled(VALUE self, VALUE flag)
{
    return RubyGuard([&] {
        TDataList& list = List();
        Trace("DataList.set_enabled");
        list.SetEnabled(ArgFlag(flag));
        return self;
    });
}

VALUE GetAverageDeviation(VALUE)
{
    return Characteristic<&TDataList::AverageDeviation>("DataList.get_average_deviation");
}
VALUE GetAverageSpeed(VALUE)
{
    return Characteristic<&TDataList::AverageSpeed>("DataList.get_average_speed");
}
VALUE GetArea(VALUE)
{
    return Characteristic<&TDataList::SweptArea>("DataList.get_area");
}
VALUE GetVisual(VALUE)
{
    return Share<&TDataList::VisualShare>("DataList.get_visual_regulation");
}
VALUE GetVestibular(VALUE)
{
    return Share<&TDataList::VestibularShare>("DataList.get_vestibular_regulation");
}
VALUE GetMuscular(VALUE)
{
    return Share<&TDataList::MuscularShare>("DataList.get_muscular_regulation");
}

const auto kXmm = [](const PlatformSample& s) { return s.X_mm; };
const auto kYmm = [](const PlatformSample& s) { return s.Y_mm; };
const auto kGreater = [](double v, double m) { return v > m; };
const auto kLess = [](double v, double m) { return !(v >= m); };

VALUE GetMaxX(VALUE)
{
    return Extreme("DataList.get_max_x", kXmm, kGreater);
}
VALUE GetMinX(VALUE)
{
    return Extreme("DataList.get_min_x", kXmm, kLess);
}
VALUE GetMaxY(VALUE)
{
    return Extreme("DataList.get_max_y", kYmm, kGreater);
}
VALUE GetMinY(VALUE)
{
    return Extreme("DataList.get_min_y", kYmm, kLess);
}

VALUE GetX(VALUE, VALUE i)
{
    return SampleValue("get_x", i, [](const PlatformSample& s) { return s.X; });
}
VALUE GetY(VALUE, VALUE i)
{
    return SampleValue("get_y", i, [](const PlatformSample& s) { return s.Y; });
}
VALUE GetR(VALUE, VALUE i)
{
    return SampleValue("get_r", i, [](const PlatformSample& s) { return s.R; });
}
VALUE GetT(VALUE, VALUE i)
{
    return SampleValue(nullptr, i,
                       [](const PlatformSample& s) { return static_cast<double>(s.Timestamp); });
}

VALUE Count(VALUE)
{
    return RubyGuard([&] {
        TDataList& list = List();
        Trace("DataList.count");
        return IntToFix(list.Count());
    });
}

VALUE Fft(VALUE, VALUE group)
{
    return RubyGuard([&] {
        const int32_t g = ArgInt(group);
        TDataList& list = List();
        Trace("DataList.fft");
        double share = 0.0;
        std::string failure;
        try {
            share = list.RegulationShare(g);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // A spectrum that cannot be computed (too few samples) is the script's everyday case,
        // not a reason to end it.
        if (!failure.empty()) {
            MessageBoxes().Error(kErrorCaption, failure);
            share = 0.0;
        }
        return FloatValue(share);
    });
}

// DataList.get_standard_measures([lowpass_hz]): the standard measures of the clip range as a
// Hash from their names ("mean_velocity", …) to Floats in mm, mm/s, mm², mm²/s and Hz; with a
// cut-off in Hz over the zero-phase low-pass of the tools' --lowpass. A cut-off the filter
// cannot realise raises ArgumentError.
VALUE GetStandardMeasures(int argc, VALUE* argv, VALUE)
{
    return RubyGuard([&] {
        if (argc > 1)
            throw TScriptError(rb_eArgError,
                               "DataList.get_standard_measures erwartet höchstens ein Argument.");
        const double hz = argc == 1 && !NIL_P(argv[0]) ? ArgDouble(argv[0]) : 0.0;
        const TDataList& list = List();
        Trace("DataList.get_standard_measures");
        TCopMeasures m;
        try {
            if (argc == 1 && !NIL_P(argv[0]) && !(hz > 0))
                throw TOstivError("Die Grenzfrequenz des Tiefpasses muss über 0 Hz liegen.");
            m = ComputeCopMeasures(list, hz);
        } catch (const TOstivError& e) {
            throw TScriptError(rb_eArgError, e.what());
        }
        // Broken time stamps give no measures (NaN, which pages show as "--"); the reason is
        // in the notes of get_analysis.
        if (!list.TimestampFault().empty()) {
            const double none = std::numeric_limits<double>::quiet_NaN();
            m = {none, none, none, none, none, none, none,
                 none, none, none, none, none, none, none};
        }
        const VALUE hash = rb_hash_new();
        const std::pair<const char*, double> fields[] = {
            {"mean_distance", m.mean_distance},
            {"rms_distance", m.rms_distance},
            {"rms_ml", m.rms_ml},
            {"rms_ap", m.rms_ap},
            {"range_ml", m.range_ml},
            {"range_ap", m.range_ap},
            {"mean_velocity", m.mean_velocity},
            {"mean_velocity_ml", m.mean_velocity_ml},
            {"mean_velocity_ap", m.mean_velocity_ap},
            {"ellipse_area_95", m.ellipse_area_95},
            {"sway_area_per_second", m.sway_area_per_second},
            {"mean_frequency", m.mean_frequency},
            {"median_frequency", m.median_frequency},
            {"power_frequency_95", m.power_frequency_95}};
        for (const auto& [name, value] : fields)
            rb_hash_aset(hash, rb_utf8_str_new_cstr(name), FloatValue(value));
        return hash;
    });
}

// DataList.get_clinical_lowpass: the cut-off in Hz of the clinical summaries, 0.0 when they
// are unfiltered.
VALUE GetClinicalLowpass(VALUE)
{
    return RubyGuard([&] { return FloatValue(ClinicalLowpassHz()); });
}

// DataList.get_clinical_measures: the standard measures as get_standard_measures gives them at
// the clinical cut-off, plus "lowpass_hz", the cut-off they were filtered at (0.0 unfiltered).
// A range whose sampling rate is too low for the cut-off is analysed unfiltered rather than
// not at all, and says so through "lowpass_hz".
VALUE GetClinicalMeasures(VALUE self)
{
    const VALUE hz = RubyGuard([&] {
        double cut = ClinicalLowpassHz();
        if (cut > 0 && !(cut < RangeSampleRate(List()) / 2))
            cut = 0;
        return FloatValue(cut);
    });
    // Outside the guard: get_standard_measures guards itself and may raise in Ruby.
    VALUE arg = hz;
    const VALUE hash = GetStandardMeasures(NUM2DBL(hz) > 0 ? 1 : 0, &arg, self);
    rb_hash_aset(hash, rb_utf8_str_new_cstr("lowpass_hz"), hz);
    return hash;
}

// DataList.get_analysis: every number ostiv-analyze writes for the clip range (unfiltered), as
// a Hash from its column names ("samples", "average_speed", "band_0.03-0.1",
// "regulation_visual", "mean_velocity", …) to Floats, so a page shows exactly the tool's
// numbers, and "notes" to an Array of German Strings on what is not given. A value that is not
// given is NaN: a band the range is too short for and its group, and every value but the counts
// when the time stamps are broken. Fails with a RuntimeError where the analysis cannot be done
// (too few samples).
VALUE GetAnalysis(VALUE)
{
    return RubyGuard([&] {
        TDataList& list = List();
        Trace("DataList.get_analysis");
        std::vector<TLabelledValue> values;
        std::vector<std::string> notes;
        const std::string fault = list.TimestampFault();
        try {
            if (fault.empty()) {
                values = AnalysisValues(list, 0);
                notes = AnalysisNotes(list);
            } else {
                // The page shows "--" for every number and says why.
                values = BlankAnalysisValues(list);
                notes = {fault};
            }
        } catch (const TOstivError& e) {
            throw TScriptError(rb_eRuntimeError, e.what());
        }
        const VALUE hash = rb_hash_new();
        for (const TLabelledValue& v : values)
            rb_hash_aset(hash, rb_utf8_str_new_cstr(v.name.c_str()), FloatValue(v.value));
        const VALUE texts = rb_ary_new();
        for (const std::string& n : notes)
            rb_ary_push(texts, rb_utf8_str_new_cstr(n.c_str()));
        rb_hash_aset(hash, rb_utf8_str_new_cstr("notes"), texts);
        return hash;
    });
}

VALUE Clip(VALUE self, VALUE from, VALUE to)
{
    return RubyGuard([&] {
        const int32_t a = ArgInt(from);
        const int32_t b = ArgInt(to);
        TDataList& list = List();
        g_log->LogString("DataList.clip(" + std::to_string(a) + ", " + std::to_string(b) + ")");
        list.ClipTime(a, b);
        return self;
    });
}

} // namespace

double ClinicalLowpassHz()
{
    if (!g_clinicalLowpassHz) {
#if OSTIV_SCRIPT_SETTINGS
        g_clinicalLowpassHz = settings::ReadClinicalLowpassHz();
#else
        g_clinicalLowpassHz = 10.0;
#endif
    }
    return *g_clinicalLowpassHz;
}

void SetClinicalLowpassHz(double hz)
{
    g_clinicalLowpassHz = hz > 0 ? hz : 0.0;
}

TScriptBinding DefineRubyDataListClass(TDataList& list)
{
    g_list = &list;
    const uint64_t generation = ++g_generation;
    g_log = std::make_unique<TLogger>();
    g_log->LogString("DefineRubyDataListClass");
    const VALUE c = rb_define_class("DataList", rb_cObject);
    rb_define_singleton_method(c, "set_enabled", SetEnabled, 1);
    rb_define_singleton_method(c, "get_average_deviation", GetAverageDeviation, 0);
    rb_define_singleton_method(c, "get_average_speed", GetAverageSpeed, 0);
    rb_define_singleton_method(c, "get_area", GetArea, 0);
    rb_define_singleton_method(c, "get_visual_regulation", GetVisual, 0);
    rb_define_singleton_method(c, "get_vestibular_regulation", GetVestibular, 0);
    rb_define_singleton_method(c, "get_muscular_regulation", GetMuscular, 0);
    rb_define_singleton_method(c, "get_max_x", GetMaxX, 0);
    rb_define_singleton_method(c, "get_min_x", GetMinX, 0);
    rb_define_singleton_method(c, "get_max_y", GetMaxY, 0);
    rb_define_singleton_method(c, "get_min_y", GetMinY, 0);
    rb_define_singleton_method(c, "get_x", GetX, 1);
    rb_define_singleton_method(c, "get_y", GetY, 1);
    rb_define_singleton_method(c, "get_r", GetR, 1);
    rb_define_singleton_method(c, "get_t", GetT, 1);
    rb_define_singleton_method(c, "count", Count, 0);
    rb_define_singleton_method(c, "get_standard_measures", GetStandardMeasures, -1);
    rb_define_singleton_method(c, "get_analysis", GetAnalysis, 0);
    rb_define_singleton_method(c, "get_clinical_lowpass", GetClinicalLowpass, 0);
    rb_define_singleton_method(c, "get_clinical_measures", GetClinicalMeasures, 0);
    rb_define_singleton_method(c, "fft", Fft, 1);
    rb_define_singleton_method(c, "clip", Clip, 2);
    return TScriptBinding([generation] {
        if (g_generation == generation)
            g_list = nullptr;
    });
}

} // namespace ostiv
