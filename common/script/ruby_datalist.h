#pragma once

#include "script/script_binding.h"

namespace ostiv {

class TDataList;

// The script class DataList: class methods reading and recording the given list. The list stays
// bound while the returned binding lives (or until the next definition binds another list);
// afterwards every method answers with a script error. Call after RubyStart.
[[nodiscard]] TScriptBinding DefineRubyDataListClass(TDataList& list);

// The cut-off (Hz) of the zero-phase low-pass over which the clinical summaries compute the
// standard measures (DataList.get_clinical_measures); 0 for unfiltered. Taken from the settings
// key "clinical_lowpass_hz" on first use (10 Hz without it); a program may set it for its run
// (ostiv-report --lowpass, the print dialog's switch). UI thread only.
double ClinicalLowpassHz();
void SetClinicalLowpassHz(double hz);

} // namespace ostiv
