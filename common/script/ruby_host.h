#pragma once

// The one Ruby interpreter of a process and the rules by which native code meets it.
//
// Threading: everything here runs on the UI thread that called RubyStart. No other thread may
// touch Ruby at all.
//
// Errors: RubyEval turns every failure into a C++ exception. A script error (syntax error,
// unhandled raise, wrong argument type or count) becomes TOstivError("Fehler <status>: <text>").
// A program error thrown by native code that the script called comes out unchanged: same type,
// same message, whatever the depth of nesting.

#include <cstdint>
#include <ruby.h>
#include <string>
#include <string_view>

namespace ostiv {

// Starts the interpreter with the garbage collector on, "." and the program's folder on the
// load path, the global
// function message_box and the tag with which program errors are thrown through Ruby frames.
// Call once, from the UI thread; later calls do nothing.
void RubyStart(const std::string& programName);
bool RubyStarted();

// Evaluates text (UTF-8) at top level; returns the value of its last expression. Nested calls
// from inside native methods are allowed.
VALUE RubyEval(std::string_view text);
// Requires the file; the path travels as a string literal, never as code.
VALUE RubyRequire(const std::string& path);
// "Fehler %d: %s" with the status and the pending exception's text; empty for status 0.
// Clears the pending exception.
std::string RubyErrorText(int status);

// A Ruby double-quoted string literal whose value is exactly the bytes of text: quotes,
// backslashes, '#' (interpolation) and every byte outside printable ASCII are escaped. Use it for
// every piece of outside text that becomes part of Ruby code.
std::string RubyStringLiteral(std::string_view text);
// True for names that may stand in code as a global's or a method's name ([A-Za-z_][A-Za-z0-9_]*).
bool IsRubyIdentifier(std::string_view name);
// True for a constant path such as ControlScript or A::B.
bool IsRubyConstantPath(std::string_view name);

inline VALUE IntToFix(int32_t n)
{
    return INT2FIX(n);
}
// Only for values known to be Integers that fit; use ArgInt for script arguments.
inline int32_t FixToInt(VALUE v)
{
    return static_cast<int32_t>(FIX2LONG(v));
}

// Keeps one Ruby value alive for as long as it exists; the value may be changed. Pinned in
// memory because the collector holds its address.
class TRubyRoot
{
public:
    explicit TRubyRoot(VALUE value = Qnil);
    ~TRubyRoot();
    TRubyRoot(const TRubyRoot&) = delete;
    TRubyRoot& operator=(const TRubyRoot&) = delete;

    VALUE Get() const { return m_value; }
    void Set(VALUE value) { m_value = value; }

private:
    VALUE m_value;
};

} // namespace ostiv
