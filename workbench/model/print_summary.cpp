#include "workbench/model/print_summary.h"

#include "script/ruby_datalist.h"
#include "store/message_box.h"
#include "store/ostiv_error.h"
#include "store/settings.h"
#include "workbench/model/plugin_host.h"

#include <cmath>

namespace ostiv {

using Level = TEvaluationModel::Level;

TPrintSummary::Mode TPrintSummary::ParseMode(const std::string& mode)
{
    if (mode == "save")
        return Mode::Save;
    if (mode == "print")
        return Mode::Print;
    throw TOstivError(kWrongMode);
}

std::string TPrintSummary::Caption(Mode mode)
{
    return mode == Mode::Save ? "Messung speichern" : "Messung drucken";
}

std::string TPrintSummary::ButtonText(Mode mode)
{
    return mode == Mode::Save ? "&Speichern" : "&Drucken";
}

std::string TPrintSummary::FlagsText(const TFlags& flags)
{
    std::string text;
    for (const bool flag : flags) {
        if (!text.empty())
            text += ", ";
        text += flag ? "true" : "false";
    }
    return text;
}

namespace {

const TEvaluationModel::TNode* Focused(const TEvaluationModel& model)
{
    const int node = model.SelectedNode();
    if (node < 0 || static_cast<size_t>(node) >= model.Nodes().size())
        return nullptr;
    return &model.Nodes()[static_cast<size_t>(node)];
}

} // namespace

bool TPrintSummary::CanOpen(const TEvaluationModel& model)
{
    const auto* n = Focused(model);
    return n != nullptr && (n->level == Level::Session || n->level == Level::Measurement);
}

TPrintSummary::Range TPrintSummary::InitialRange(const TEvaluationModel& model)
{
    const auto* n = Focused(model);
    return n != nullptr && n->level == Level::Measurement ? Range::CurrentMeasurement
                                                          : Range::WholeRun;
}

bool TPrintSummary::Prepare(TEvaluationModel& model, TPluginHost& plugins, Range range,
                            const TFlags& flags, IMessageBox& boxes,
                            const std::function<void(int node)>& selectNode)
{
    const auto* n = Focused(model);
    if (n == nullptr || n->level == Level::Patient) {
        boxes.Error(kErrorCaption, kChooseRunOrMeasurement);
        return false;
    }
    if (range == Range::CurrentMeasurement && n->level == Level::Session) {
        boxes.Error(kErrorCaption, kChooseMeasurement);
        return false;
    }
    if (range == Range::WholeRun && n->level == Level::Measurement) {
        const int run = n->parent;
        if (selectNode)
            selectNode(run);
        if (model.SelectedNode() != run)
            model.Select(run);
    }
    const auto* selected = Focused(model);
    if (selected == nullptr || model.CurrentSession() == nullptr)
        return false;
    const std::string& programm = model.CurrentSession()->Programm;
    if (selected->level == Level::Measurement && model.CurrentMeasurement() != nullptr)
        plugins.CreatePrintSummary(programm, model.CurrentMeasurement()->Name, flags);
    else
        plugins.CreatePrintSummary(programm, TPluginHost::kNothing, flags);
    return true;
}

namespace {

// The cut-off the switch turns on: the one of the settings, else the default.
int OnCutoffHz()
{
    const int32_t stored = settings::ReadClinicalLowpassHz();
    return stored > 0 ? stored : settings::kDefaultClinicalLowpassHz;
}

} // namespace

std::string TPrintSummary::LowpassCaption()
{
    const double now = ClinicalLowpassHz();
    const long hz = now > 0 ? std::lround(now) : OnCutoffHz();
    return "Standardmaße nach " + std::to_string(hz) + "-Hz-Tiefpass";
}

bool TPrintSummary::LowpassOn()
{
    return ClinicalLowpassHz() > 0;
}

void TPrintSummary::SetLowpass(bool on)
{
    if (on == LowpassOn())
        return;
    const int hz = on ? OnCutoffHz() : 0;
    SetClinicalLowpassHz(hz);
    settings::WriteInteger(settings::kClinicalLowpassHz, hz);
}

std::string TPrintSummary::FileNameFromTitle(const std::string& title)
{
    std::string name;
    for (const char c : title) {
        // A title is no path: separators and the characters other systems refuse become "_".
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|' || (static_cast<unsigned char>(c) < 0x20))
            name.push_back('_');
        else
            name.push_back(c);
    }
    if (name.empty() || name == "." || name == "..")
        name = "Zusammenfassung";
    return name + ".html";
}

} // namespace ostiv
