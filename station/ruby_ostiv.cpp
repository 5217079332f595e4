#include "station/ruby_ostiv.h"

#include "script/ruby_binding.h"
#include "station/ostiv_host.h"
#include "store/logger.h"
#include "store/ostiv_error.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ostiv {

namespace {

TOstivHost* g_host = nullptr;
uint64_t g_generation = 0; // which definition g_host belongs to
std::unique_ptr<TLogger> g_log;
VALUE g_class = Qnil; // held for good: methods return it even if a script removes the constant

TOstivHost& Host()
{
    if (g_host == nullptr)
        throw TScriptError(rb_eRuntimeError,
                           "Ostiv ist mit keiner Messstation verbunden (Fenster geschlossen).");
    return *g_host;
}

void Trace(const std::string& text)
{
    g_log->LogString(text);
}

// Methods without arguments: the trace line, then the body with the host.
template <typename Body> VALUE Call(const char* trace, Body&& body)
{
    return RubyGuard([&] {
        TOstivHost& host = Host();
        Trace(trace);
        return body(host);
    });
}

VALUE Flag(bool on)
{
    return on ? Qtrue : Qfalse;
}

VALUE Self()
{
    return g_class;
}

// The number settings (zoom, duration, resolution): the argument is checked before the trace
// line, and the answer is the value the station kept, which may differ from the one asked for.
template <void (TOstivHost::*Set)(int), int (TOstivHost::*Get)()>
VALUE SetNumber(const char* trace, VALUE n)
{
    return RubyGuard([&] {
        TOstivHost& h = Host();
        const int32_t value = ArgInt(n);
        Trace(trace);
        (h.*Set)(value);
        return IntToFix((h.*Get)());
    });
}

VALUE GetOstivType(VALUE)
{
    return Call("Ostiv.get_ostiv_type", [](TOstivHost& h) { return TextValue(h.OstivType()); });
}

VALUE GetZoom(VALUE)
{
    return Call("Ostiv.get_zoom", [](TOstivHost& h) { return IntToFix(h.Zoom()); });
}

VALUE SetZoom(VALUE, VALUE n)
{
    return SetNumber<&TOstivHost::SetZoom, &TOstivHost::Zoom>("Ostiv.set_zoom", n);
}

VALUE GetDuration(VALUE)
{
    return Call("Ostiv.get_duration", [](TOstivHost& h) { return IntToFix(h.Duration()); });
}

VALUE SetDuration(VALUE, VALUE n)
{
    return SetNumber<&TOstivHost::SetDuration, &TOstivHost::Duration>("Ostiv.set_duration", n);
}

VALUE GetResolution(VALUE)
{
    return Call("Ostiv.get_resolution", [](TOstivHost& h) { return IntToFix(h.Resolution()); });
}

VALUE SetResolution(VALUE, VALUE n)
{
    return SetNumber<&TOstivHost::SetResolution, &TOstivHost::Resolution>("Ostiv.set_resolution",
                                                                          n);
}

VALUE GetOpticalFeedback(VALUE)
{
    return Call("Ostiv.get_optical_feedback",
                [](TOstivHost& h) { return Flag(h.OpticalFeedback()); });
}

VALUE SetOpticalFeedback(VALUE, VALUE flag)
{
    return Call("Ostiv.set_optical_feedback", [&](TOstivHost& h) {
        if (flag != Qtrue && flag != Qfalse)
            return Qnil;
        h.SetOpticalFeedback(flag == Qtrue);
        return flag;
    });
}

VALUE SetBackgroundImage(VALUE, VALUE path)
{
    return RubyGuard([&] {
        TOstivHost& h = Host();
        const std::string p = ArgText(path);
        Trace("Ostiv.set_background_image");
        h.SetBackgroundImage(p);
        return Self();
    });
}

VALUE ShowBackground(VALUE, VALUE flag)
{
    return Call("Ostiv.show_background", [&](TOstivHost& h) {
        h.ShowBackground(ArgFlag(flag));
        return flag;
    });
}

VALUE ShowTarget(VALUE, VALUE flag)
{
    return Call("Ostiv.show_target", [&](TOstivHost& h) {
        h.ShowTarget(ArgFlag(flag));
        return flag;
    });
}

VALUE GetCurrentTimestamp(VALUE)
{
    return Call("Ostiv.get_current_timestamp",
                [](TOstivHost& h) { return IntToFix(h.CurrentTimestamp()); });
}

VALUE SaveTestData(VALUE)
{
    return Call("Ostiv.save_test_data", [](TOstivHost& h) {
        try {
            h.SaveTestData();
        } catch (const TOstivError& e) {
            // The station has already reported it; the script must learn that its recording is
            // not stored, and may rescue this and save again.
            throw TScriptError(rb_eRuntimeError, e.what());
        }
        return Self();
    });
}

VALUE SaveGraphics(VALUE, VALUE name)
{
    return RubyGuard([&] {
        TOstivHost& h = Host();
        const std::string n = ArgText(name);
        Trace("Ostiv.save_graphics");
        h.SaveGraphics(n);
        return Self();
    });
}

VALUE SaveSwayPicture(VALUE, VALUE name)
{
    return RubyGuard([&] {
        TOstivHost& h = Host();
        const std::string n = ArgText(name);
        Trace("Ostiv.save_sway_picture");
        h.SaveSwayPicture(n);
        return Self();
    });
}

VALUE EnableTrace(VALUE, VALUE flag)
{
    return Call("Ostiv.enable_trace", [&](TOstivHost& h) {
        h.EnableTrace(ArgFlag(flag));
        return Self();
    });
}

VALUE GetTestParameters(VALUE, VALUE key)
{
    return RubyGuard([&] {
        TOstivHost& h = Host();
        const std::string k = ArgText(key);
        Trace("Ostiv.get_test_parameter(\"" + k + "\")");
        if (k == "name")
            return TextValue(h.TestName());
        if (k == "annotations")
            return TextValue(h.Annotations());
        if (k == "duration")
            return IntToFix(h.Duration());
        if (k == "zoom")
            return IntToFix(h.Zoom());
        if (k == "resolution")
            return IntToFix(h.Resolution());
        if (k == "optical_feedback")
            return Flag(h.OpticalFeedback());
        return Qnil;
    });
}

VALUE SetTestParameters(VALUE, VALUE name, VALUE annotations, VALUE duration, VALUE feedback,
                        VALUE zoom, VALUE resolution)
{
    return RubyGuard([&] {
        TOstivHost& h = Host();
        const std::string n = ArgText(name);
        const std::string a = ArgText(annotations);
        const int32_t d = ArgInt(duration);
        const int32_t z = ArgInt(zoom);
        const int32_t r = ArgInt(resolution);
        Trace("Ostiv.set_test_parameters");
        h.SetTestName(n);
        h.SetAnnotations(a);
        h.SetDuration(d);
        h.SetOpticalFeedback(ArgFlag(feedback));
        h.SetZoom(z);
        // A recording keeps its resolution: the same one asked again changes nothing (and does
        // not restart the platform's time stamps); another one is refused by the station.
        if (!(h.IsRecording() && r == h.Resolution())) {
            h.SetResolution(0);
            h.SetResolution(r);
        }
        h.SetAdditionalData("");
        return Self();
    });
}

VALUE SetTestAnnotations(VALUE, VALUE text)
{
    return RubyGuard([&] {
        TOstivHost& h = Host();
        const std::string t = ArgText(text);
        Trace("Ostiv.set_test_parameters");
        h.SetAnnotations(t);
        return Self();
    });
}

VALUE GetAdditionalData(VALUE)
{
    return Call("Ostiv.get_additional_data",
                [](TOstivHost& h) { return TextValue(h.AdditionalData()); });
}

VALUE SetAdditionalData(VALUE, VALUE text)
{
    return RubyGuard([&] {
        TOstivHost& h = Host();
        if (NIL_P(text)) {
            Trace("Ostiv.set_additional_data(nil)");
            h.SetAdditionalData("");
        } else {
            const std::string t = ArgText(text);
            Trace("Ostiv.set_additional_data(\"" + t + "\")");
            h.SetAdditionalData(t);
        }
        return Self();
    });
}

VALUE ResetBalancePoint(VALUE)
{
    return Call("Ostiv.reset_balance_point", [](TOstivHost& h) {
        h.CenterBalancePoint();
        return Self();
    });
}

// [x, y] in mm, or nil while the display collects a new centre: a program that shows targets
// waits for it, so that the targets and the samples it judges share the display's centre.
VALUE GetBalancePoint(VALUE)
{
    return Call("Ostiv.get_balance_point", [](TOstivHost& h) {
        const std::optional<std::pair<double, double>> p = h.BalancePoint();
        if (!p)
            return Qnil;
        return rb_ary_new3(2, rb_float_new(p->first), rb_float_new(p->second));
    });
}

VALUE ShowOptions(VALUE)
{
    return Call("Ostiv.show_options", [](TOstivHost& h) {
        h.ShowOptions(true);
        return Self();
    });
}

VALUE HideOptions(VALUE)
{
    return Call("Ostiv.hide_options", [](TOstivHost& h) {
        h.ShowOptions(false);
        return Self();
    });
}

VALUE SetButtonText(VALUE, VALUE text)
{
    return RubyGuard([&] {
        TOstivHost& h = Host();
        const std::string t = ArgText(text);
        Trace("Ostiv.set_button_text");
        h.SetButtonText(t);
        return Self();
    });
}

VALUE SetMaximized(VALUE, VALUE flag)
{
    return Call("Ostiv.set_maximized", [&](TOstivHost& h) {
        const bool want = ArgFlag(flag);
        if (want != h.DisplayMaximized())
            h.SetDisplayMaximized(want);
        return Self();
    });
}

VALUE SetLabelText(VALUE, VALUE text)
{
    return RubyGuard([&] {
        TOstivHost& h = Host();
        if (NIL_P(text)) {
            Trace("Ostiv.set_label_text(nil)");
            h.SetLabelText("");
        } else {
            const std::string t = ArgText(text);
            Trace("Ostiv.set_label_text(\"" + t + "\")");
            h.SetLabelText(t);
        }
        return Self();
    });
}

VALUE EnableDataList(VALUE, VALUE flag)
{
    return Call("Ostiv.enable_data_list", [&](TOstivHost& h) {
        h.EnableDataList(ArgFlag(flag));
        return Self();
    });
}

VALUE SetTrigger(VALUE, VALUE flag)
{
    return Call("Ostiv.set_trigger", [&](TOstivHost& h) {
        h.SetTrigger(ArgFlag(flag));
        return Self();
    });
}

VALUE ShowSummary(VALUE)
{
    return Call("Ostiv.show_summary", [](TOstivHost& h) {
        h.ShowSummary();
        return Self();
    });
}

VALUE ShowInfoForm(VALUE)
{
    return Call("Ostiv.show_info_form", [](TOstivHost& h) {
        h.ShowInfoForm();
        return Self();
    });
}

VALUE PersonOnBoard(VALUE)
{
    return Call("Ostiv.person_on_board", [](TOstivHost& h) { return Flag(h.PersonOnBoard()); });
}

VALUE GetPatientData(VALUE, VALUE column)
{
    return RubyGuard([&] {
        TOstivHost& h = Host();
        const std::string c = ArgText(column);
        Trace("Ostiv.get_patient_data");
        const std::optional<std::string> value = h.PatientData(c);
        return value ? TextValue(*value) : Qnil;
    });
}

VALUE GetDecimalSeparator(VALUE)
{
    return Call("Ostiv.get_decimal_separator",
                [](TOstivHost& h) { return TextValue(std::string(1, h.DecimalSeparator())); });
}

VALUE GetSoundscape(VALUE)
{
    return Call("Ostiv.get_soundscape", [](TOstivHost& h) { return TextValue(h.Soundscape()); });
}

VALUE OstivExit(VALUE)
{
    return Call("Ostiv.ostiv_exit", [](TOstivHost& h) {
        h.Exit();
        return Self();
    });
}

} // namespace

const char* OstivTypeName(int deviceType, int baudRate)
{
    if (baudRate == 115200) {
        if (deviceType == 0)
            return "KELTO2";
        if (deviceType == 1)
            return "PLAVO2";
    }
    switch (deviceType) {
    case 1:
        return "PLAVO";
    case 2:
        return "KELTO2";
    case 3:
        return "PLAVO2";
    default:
        return "KELTO";
    }
}

TScriptBinding DefineOstivOptionsClass(TOstivHost& host)
{
    g_host = &host;
    const uint64_t generation = ++g_generation;
    g_log = std::make_unique<TLogger>();
    g_log->LogString("DefineOstivOptionsClass");
    const VALUE c = rb_define_class("Ostiv", rb_cObject);
    if (g_class == Qnil)
        rb_gc_register_mark_object(c);
    g_class = c;
    rb_define_singleton_method(c, "get_ostiv_type", GetOstivType, 0);
    rb_define_singleton_method(c, "get_zoom", GetZoom, 0);
    rb_define_singleton_method(c, "set_zoom", SetZoom, 1);
    rb_define_singleton_method(c, "get_duration", GetDuration, 0);
    rb_define_singleton_method(c, "set_duration", SetDuration, 1);
    rb_define_singleton_method(c, "get_resolution", GetResolution, 0);
    rb_define_singleton_method(c, "set_resolution", SetResolution, 1);
    rb_define_singleton_method(c, "get_optical_feedback", GetOpticalFeedback, 0);
    rb_define_singleton_method(c, "set_optical_feedback", SetOpticalFeedback, 1);
    rb_define_singleton_method(c, "set_background_image", SetBackgroundImage, 1);
    rb_define_singleton_method(c, "show_background", ShowBackground, 1);
    rb_define_singleton_method(c, "show_target", ShowTarget, 1);
    rb_define_singleton_method(c, "get_current_timestamp", GetCurrentTimestamp, 0);
    rb_define_singleton_method(c, "save_test_data", SaveTestData, 0);
    rb_define_singleton_method(c, "save_graphics", SaveGraphics, 1);
    rb_define_singleton_method(c, "save_sway_picture", SaveSwayPicture, 1);
    rb_define_singleton_method(c, "enable_trace", EnableTrace, 1);
    rb_define_singleton_method(c, "get_test_parameters", GetTestParameters, 1);
    rb_define_singleton_method(c, "set_test_parameters", SetTestParameters, 6);
    rb_define_singleton_method(c, "set_test_annotations", SetTestAnnotations, 1);
    rb_define_singleton_method(c, "get_additional_data", GetAdditionalData, 0);
    rb_define_singleton_method(c, "set_additional_data", SetAdditionalData, 1);
    rb_define_singleton_method(c, "reset_balance_point", ResetBalancePoint, 0);
    rb_define_singleton_method(c, "get_balance_point", GetBalancePoint, 0);
    rb_define_singleton_method(c, "show_options", ShowOptions, 0);
    rb_define_singleton_method(c, "hide_options", HideOptions, 0);
    rb_define_singleton_method(c, "set_button_text", SetButtonText, 1);
    rb_define_singleton_method(c, "set_maximized", SetMaximized, 1);
    rb_define_singleton_method(c, "set_label_text", SetLabelText, 1);
    rb_define_singleton_method(c, "enable_data_list", EnableDataList, 1);
    rb_define_singleton_method(c, "set_trigger", SetTrigger, 1);
    rb_define_singleton_method(c, "show_summary", ShowSummary, 0);
    rb_define_singleton_method(c, "show_info_form", ShowInfoForm, 0);
    rb_define_singleton_method(c, "person_on_board", PersonOnBoard, 0);
    rb_define_singleton_method(c, "get_patient_data", GetPatientData, 1);
    rb_define_singleton_method(c, "get_soundscape", GetSoundscape, 0);
    rb_define_singleton_method(c, "get_decimal_separator", GetDecimalSeparator, 0);
    rb_define_singleton_method(c, "exit", OstivExit, 0);
    return TScriptBinding([generation] {
        if (g_generation == generation)
            g_host = nullptr;
    });
}

} // namespace ostiv
