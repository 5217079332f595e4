#pragma once

#include "script/script_binding.h"

namespace ostiv {

class TOstivHost;

// The script class Ostiv: class methods acting on the station. The host stays bound while the
// returned binding lives (or until the next definition); afterwards every method answers with a
// script error. Call after RubyStart and DefineRubyLoggerClass.
[[nodiscard]] TScriptBinding DefineOstivOptionsClass(TOstivHost& host);

// The platform model's name for a device type and the baud rate it was found at.
const char* OstivTypeName(int deviceType, int baudRate);

} // namespace ostiv
