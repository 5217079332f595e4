#include "workbench/script/ruby_ostiv_session.h"

#include "analysis/analysis_report.h"
#include "render/ostiv_graphics.h"
#include "script/ruby_binding.h"
#include "store/ostiv_error.h"
#include "workbench/model/additional_data.h"
#include "workbench/model/evaluation.h"

#include <QImage>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace ostiv {

namespace {

struct TSessionState
{
    TEvaluationModel* model = nullptr;
    std::unique_ptr<TOstivGraphics> renderer;
    std::string background;
};

TSessionState g_state;
uint64_t g_generation = 0;
VALUE g_class = Qnil;

TEvaluationModel& Model()
{
    if (g_state.model == nullptr)
        throw TScriptError(rb_eRuntimeError,
                           "OstivSession ist mit keiner Testauswertung verbunden (Fenster "
                           "geschlossen).");
    return *g_state.model;
}

// The calls that need a selection refuse while the tree offers none.
TEvaluationModel& SelectedModel()
{
    TEvaluationModel& m = Model();
    if (m.SelectedNode() < 0)
        throw TScriptError(rb_eRuntimeError, "In der Testauswertung ist nichts ausgewählt.");
    return m;
}

VALUE Flag(bool on)
{
    return on ? Qtrue : Qfalse;
}

VALUE GetPatientData(VALUE, VALUE key)
{
    return RubyGuard([&]() -> VALUE {
        TEvaluationModel& m = SelectedModel();
        const std::string k = ArgText(key);
        const TPatient* p = m.CurrentPatient();
        if (p == nullptr) // the "Ohne Zuordnung" node has no patient
            return Qnil;
        if (k == "ID")
            return TextValue(p->ID);
        if (k == "Name")
            return TextValue(p->Name);
        if (k == "Vorname")
            return TextValue(p->Vorname);
        // A stored value that could not be read is "--" (the date) or nil (a number), never
        // the stand-in the record holds.
        if (k == "Geburtsdatum")
            return TextValue(p->Unreadable.Readable(k) ? FormatShortDate(p->Geburtsdatum) : "--");
        if (k == "Groesse")
            return p->Unreadable.Readable(k) ? INT2NUM(p->Groesse) : Qnil;
        if (k == "Gewicht")
            return p->Unreadable.Readable(k) ? INT2NUM(p->Gewicht) : Qnil;
        if (k == "Einordnung")
            return TextValue(p->Einordnung);
        if (k == "Befunde")
            return TextValue(p->Befunde);
        if (k == "Bemerkungen")
            return TextValue(p->Bemerkungen);
        return Qnil;
    });
}

VALUE LoadDataList(VALUE self, VALUE name)
{
    return RubyGuard([&] {
        TEvaluationModel& m = SelectedModel();
        m.LoadPluginList(ArgText(name));
        return self;
    });
}

VALUE GetTests(VALUE)
{
    return RubyGuard([&]() -> VALUE {
        const auto tests = SelectedModel().Tests();
        if (!tests)
            return Qnil;
        const VALUE array = rb_ary_new_capa(static_cast<long>(tests->size()));
        for (const std::string& t : *tests)
            rb_ary_push(array, TextValue(t));
        return array;
    });
}

VALUE SaveGraphics(VALUE self, VALUE name)
{
    return RubyGuard([&] {
        Model();
        const std::string base = ArgText(name);
        // A missing picture leaves the plate view white; the files are written all the same.
        const QImage plate(QString::fromStdString(g_state.background));
        g_state.renderer->SaveGraphics(QString::fromStdString(base), plate);
        return self;
    });
}

// The statokinesigram of the plug-in list's range, "<name>_sway.bmp" beside the pictures of
// save_graphics: the sway at its own scale for summaries.
VALUE SaveSwayPicture(VALUE self, VALUE name)
{
    return RubyGuard([&] {
        Model();
        const std::string base = ArgText(name);
        g_state.renderer->SaveStatokinesigram(QString::fromStdString(base));
        return self;
    });
}

VALUE GetData(VALUE, VALUE key)
{
    return RubyGuard([&]() -> VALUE {
        TEvaluationModel& model = Model();
        const std::string k = ArgText(key);
        const TMessung* m = model.PluginMeasurement();
        if (m == nullptr)
            return Qnil;
        if (k == "ID")
            return INT2NUM(m->ID);
        if (k == "SessionID")
            return INT2NUM(m->Session);
        if (k == "Programm")
            return TextValue(m->Programm);
        if (k == "Patient")
            return TextValue(m->Patient);
        if (k == "Gewicht")
            return INT2NUM(m->Gewicht);
        if (k == "Datum") {
            if (!model.PluginDatumReadable())
                return TextValue(TEvaluationModel::kMissing);
            const TDateTime& d = m->Datum;
            return TextValue(SessionDataDate(d.Day, d.Month, d.Year, d.Hour, d.Minute, d.Second));
        }
        if (k == "Name")
            return TextValue(m->Name);
        if (k == "Bemerkungen")
            return TextValue(m->Bemerkungen);
        if (k == "Messdauer")
            return INT2NUM(m->Messdauer);
        if (k == "Optisches_Feedback")
            return Flag(m->Optisches_Feedback);
        if (k == "Zoom")
            return INT2NUM(m->Zoom);
        if (k == "Aufloesung")
            return INT2NUM(m->Aufloesung);
        if (k == "Nullval_lo")
            return INT2NUM(m->Nullval_lo);
        if (k == "Nullval_ro")
            return INT2NUM(m->Nullval_ro);
        if (k == "Nullval_lu")
            return INT2NUM(m->Nullval_lu);
        if (k == "Nullval_ru")
            return INT2NUM(m->Nullval_ru);
        if (k == "UnterGrenze")
            return INT2NUM(m->UnterGrenze);
        if (k == "OberGrenze")
            return INT2NUM(m->OberGrenze);
        if (k == "ZusatzDaten")
            return TextValue(m->ZusatzDaten);
        return Qnil;
    });
}

// get_additional_data: the ZusatzDaten of the measurement in the plug-ins' list, made readable:
// a Hash with "rows" ([label, value, unit] each; numbers with the decimal comma) and "table" (the
// ";" lines, header first; empty when there are none). nil without a measurement.
VALUE GetAdditionalData(VALUE)
{
    return RubyGuard([&]() -> VALUE {
        const TMessung* m = Model().PluginMeasurement();
        if (m == nullptr)
            return Qnil;
        const TAdditionalData data = ParseAdditionalData(m->ZusatzDaten, ",");
        const VALUE rows = rb_ary_new_capa(static_cast<long>(data.rows.size()));
        for (const TAdditionalData::TRow& r : data.rows)
            rb_ary_push(rows, rb_ary_new_from_args(3, TextValue(r.label), TextValue(r.value),
                                                   TextValue(r.unit)));
        const VALUE table = rb_ary_new_capa(static_cast<long>(data.table.size()));
        for (const auto& line : data.table) {
            const VALUE cells = rb_ary_new_capa(static_cast<long>(line.size()));
            for (const std::string& cell : line)
                rb_ary_push(cells, TextValue(cell));
            rb_ary_push(table, cells);
        }
        const VALUE hash = rb_hash_new();
        rb_hash_aset(hash, TextValue("rows"), rows);
        rb_hash_aset(hash, TextValue("table"), table);
        return hash;
    });
}

// get_version: the programs' version, for the footer of printed pages.
VALUE GetVersion(VALUE)
{
    return RubyGuard([&] { return TextValue(ProgramVersion()); });
}

// get_runs: the runs of the selection's patient, each a Hash with "session", "program",
// "date" (the first measurement's, as get_data("Datum") writes it; "--" when unreadable),
// "measurements" (names) and "ids", in tree order.
VALUE GetRuns(VALUE)
{
    return RubyGuard([&]() -> VALUE {
        const auto runs = SelectedModel().PatientRuns();
        const VALUE array = rb_ary_new_capa(static_cast<long>(runs.size()));
        for (const auto& run : runs) {
            const VALUE hash = rb_hash_new();
            rb_hash_aset(hash, TextValue("session"), INT2NUM(run.session));
            rb_hash_aset(hash, TextValue("program"), TextValue(run.programm));
            const TDateTime& d = run.first;
            rb_hash_aset(hash, TextValue("date"),
                         TextValue(run.firstReadable ? SessionDataDate(d.Day, d.Month, d.Year,
                                                                       d.Hour, d.Minute, d.Second)
                                                     : TEvaluationModel::kMissing));
            const VALUE names = rb_ary_new_capa(static_cast<long>(run.names.size()));
            for (const std::string& n : run.names)
                rb_ary_push(names, TextValue(n));
            const VALUE ids = rb_ary_new_capa(static_cast<long>(run.ids.size()));
            for (const int32_t id : run.ids)
                rb_ary_push(ids, INT2NUM(id));
            rb_hash_aset(hash, TextValue("measurements"), names);
            rb_hash_aset(hash, TextValue("ids"), ids);
            rb_ary_push(array, hash);
        }
        return array;
    });
}

// load_measurement(id): a measurement of the selection's patient by its ID into the plug-in
// list; an ID that names no measurement, or one of another patient, is refused.
VALUE LoadMeasurement(VALUE self, VALUE idValue)
{
    return RubyGuard([&] {
        if (!RB_INTEGER_TYPE_P(idValue))
            throw TScriptError(rb_eTypeError,
                               "OstivSession.load_measurement erwartet die ID als ganze Zahl.");
        const int32_t id = ArgInt(idValue);
        switch (SelectedModel().LoadPluginMeasurement(id)) {
        case TEvaluationModel::LoadOutcome::Loaded:
            break;
        case TEvaluationModel::LoadOutcome::Unknown:
            throw TScriptError(rb_eArgError, "Eine Teilmessung mit der ID " + std::to_string(id) +
                                                 " gibt es nicht.");
        case TEvaluationModel::LoadOutcome::OtherPatient:
            throw TScriptError(rb_eArgError, "Die Teilmessung mit der ID " + std::to_string(id) +
                                                 " gehört nicht zum gewählten Patienten.");
        }
        return self;
    });
}

// The run node of the selection (the run itself, or the run of the selected measurement); -1 at
// patient level.
int SelectedRunNode(const TEvaluationModel& m)
{
    const int selected = m.SelectedNode();
    const auto& nodes = m.Nodes();
    if (selected < 0 || static_cast<size_t>(selected) >= nodes.size())
        return -1;
    const auto& node = nodes[static_cast<size_t>(selected)];
    if (node.level == TEvaluationModel::Level::Session)
        return selected;
    if (node.level == TEvaluationModel::Level::Measurement)
        return node.parent;
    return -1;
}

// get_selected_id: the ID of the measurement selected in the tree, so that a page of one
// measurement shows that one even where its run holds others of the same name; nil when a run
// or a patient is selected.
VALUE GetSelectedId(VALUE)
{
    return RubyGuard([&]() -> VALUE {
        const TEvaluationModel& m = SelectedModel();
        const auto& node = m.Nodes()[static_cast<size_t>(m.SelectedNode())];
        if (node.level != TEvaluationModel::Level::Measurement)
            return Qnil;
        return INT2NUM(node.messung.ID);
    });
}

// get_test_ids: the IDs of the current run's measurements, in the order of get_tests; nil at
// patient level.
VALUE GetTestIds(VALUE)
{
    return RubyGuard([&]() -> VALUE {
        const TEvaluationModel& m = SelectedModel();
        const int run = SelectedRunNode(m);
        if (run < 0)
            return Qnil;
        const auto& children = m.Nodes()[static_cast<size_t>(run)].children;
        const VALUE array = rb_ary_new_capa(static_cast<long>(children.size()));
        for (const int child : children)
            rb_ary_push(array, INT2NUM(m.Nodes()[static_cast<size_t>(child)].messung.ID));
        return array;
    });
}

} // namespace

std::string SessionDataDate(int day, int month, int year, int hour, int minute, int second)
{
    char buf[48];
    snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d.%02d.%02d", day, month, year, hour, minute,
             second);
    return buf;
}

TScriptBinding DefineOstivSessionClass(TEvaluationModel& model,
                                       const std::string& backgroundImagePath)
{
    g_state.model = &model;
    g_state.renderer = std::make_unique<TOstivGraphics>(model.PluginList());
    g_state.renderer->SetZoom(1);
    g_state.background = backgroundImagePath;
    const uint64_t generation = ++g_generation;
    const VALUE c = rb_define_class("OstivSession", rb_cObject);
    if (g_class == Qnil)
        rb_gc_register_mark_object(c);
    g_class = c;
    rb_define_singleton_method(c, "get_patient_data", GetPatientData, 1);
    rb_define_singleton_method(c, "load_data_list", LoadDataList, 1);
    rb_define_singleton_method(c, "get_tests", GetTests, 0);
    rb_define_singleton_method(c, "save_graphics", SaveGraphics, 1);
    rb_define_singleton_method(c, "save_sway_picture", SaveSwayPicture, 1);
    rb_define_singleton_method(c, "get_data", GetData, 1);
    rb_define_singleton_method(c, "get_runs", GetRuns, 0);
    rb_define_singleton_method(c, "load_measurement", LoadMeasurement, 1);
    rb_define_singleton_method(c, "get_version", GetVersion, 0);
    rb_define_singleton_method(c, "get_selected_id", GetSelectedId, 0);
    rb_define_singleton_method(c, "get_test_ids", GetTestIds, 0);
    rb_define_singleton_method(c, "get_additional_data", GetAdditionalData, 0);
    return TScriptBinding([generation] {
        if (g_generation == generation) {
            g_state.model = nullptr;
            g_state.renderer.reset();
        }
    });
}

} // namespace ostiv
