#pragma once

namespace ostiv {

// The script class Logger: log_string, log_warning and log_error write the script's text with a
// logger of this unit's own and return it as a String. Call after RubyStart; again at will.
void DefineRubyLoggerClass();

} // namespace ostiv
