#pragma once

#include "script/script_binding.h"

#include <string>

namespace ostiv {

class TEvaluationModel;

// The script class OstivSession: what the evaluation window has selected, for the plug-ins.
// Keeps a renderer on the model's plug-in list (zoom 1) for save_graphics, which draws over the
// picture at backgroundImagePath. The model stays bound while the returned binding lives (or
// until the next definition binds another window); afterwards every method answers with a
// script error. Call after RubyStart; writes no trace lines.
[[nodiscard]] TScriptBinding DefineOstivSessionClass(TEvaluationModel& model,
                                                     const std::string& backgroundImagePath);

// "dd.mm.yyyy hh.nn.ss", the Datum of get_data.
std::string SessionDataDate(int day, int month, int year, int hour, int minute, int second);

} // namespace ostiv
