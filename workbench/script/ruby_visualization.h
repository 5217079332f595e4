#pragma once

#include "script/script_binding.h"

namespace ostiv {

class TReplay;

// The script class Visualization: the plug-ins switch the replay's three check boxes
// ("Marker anzeigen", "Spur anzeigen", "Beschriebene Fläche anzeigen") as if the operator
// clicked them. Each method answers the box's state afterwards. The replay stays bound while the
// returned binding lives (or until the next definition); afterwards every method answers with a
// script error. Call after RubyStart; writes no trace lines.
[[nodiscard]] TScriptBinding DefineVisualizationClass(TReplay& replay);

} // namespace ostiv
