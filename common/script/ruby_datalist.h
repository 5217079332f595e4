#pragma once

#include "script/script_binding.h"

namespace ostiv {

class TDataList;

// The script class DataList: class methods reading and recording the given list. The list stays
// bound while the returned binding lives (or until the next definition binds another list);
// afterwards every method answers with a script error. Call after RubyStart.
[[nodiscard]] TScriptBinding DefineRubyDataListClass(TDataList& list);

} // namespace ostiv
