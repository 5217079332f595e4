#pragma once

// The pattern every native method of a script class follows:
//
//     VALUE DataListGetX(VALUE, VALUE index)
//     {
//         return RubyGuard([&] { ... return FloatValue(x); });
//     }
//
// Inside the body, arguments are read with the Arg… helpers and errors are C++ exceptions.
// RubyGuard catches every exception, lets all C++ frames unwind, and only then raises in Ruby:
// a TScriptError as the Ruby exception it names (scripts may rescue it), any other error with
// RaiseProgramError, which RubyEval turns back into the very same C++ exception. A Ruby raise
// inside a helper (a TypeError from a conversion) travels the same way as TRubyJump and resumes in
// Ruby once the C++ frames are gone. Nothing ever longjmps across a C++ destructor.

#include "script/ruby_host.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostiv {

// A refusal that the script sees as an ordinary Ruby exception of the given class
// (rb_eArgError, rb_eTypeError, rb_eRuntimeError, …) with a German message.
class TScriptError : public std::runtime_error
{
public:
    TScriptError(VALUE rubyClass, const std::string& message)
        : std::runtime_error(message), m_class(rubyClass)
    {
    }
    VALUE RubyClass() const { return m_class; }

private:
    VALUE m_class; // a class constant, never collected
};

// A Ruby non-local exit (raise, throw) caught by Protect; it is resumed by RubyGuard.
struct TRubyJump
{
    int state;
};

// Calls fn(arg) with protection; throws TRubyJump when Ruby exits non-locally.
VALUE Protect(VALUE (*fn)(VALUE), VALUE arg);

// Sets an instance variable with protection: a frozen object raises, and that must not jump over
// C++ frames. Throws TRubyJump with Ruby's FrozenError.
void SetIvar(VALUE object, ID name, VALUE value);

// Argument conversions; each may throw TRubyJump with Ruby's own TypeError or RangeError.
double ArgDouble(VALUE v);    // any Numeric
int32_t ArgInt(VALUE v);      // any Numeric that fits; Floats are truncated
std::string ArgText(VALUE v); // String or anything with to_str; all bytes, NULs included
VALUE ArgString(VALUE v);     // the same conversion, giving the String itself
inline bool ArgFlag(VALUE v)
{
    return v == Qtrue;
} // only true itself counts

// The pending Ruby exception's message after a TRubyJump, for methods that report failures
// themselves instead of raising; clears it.
std::string TakeRubyErrorMessage();

// Result conversions.
VALUE TextValue(std::string_view text); // a UTF-8 String
inline VALUE FloatValue(double v)
{
    return rb_float_new(v);
}

// Leaves the running Ruby code with a program error: it is thrown (Ruby's throw, with a tag no
// script can name) to the innermost RubyEval, which rethrows the very same C++ exception to its
// caller. No rescue clause of the script sees it, not even "rescue Exception"; ensure clauses
// run. Takes ownership of a heap-allocated exception_ptr (an empty one becomes an unknown error).
// Leaves by longjmp: call it only from a frame that owns nothing with a destructor, and only on
// the Ruby thread while a RubyEval runs (RubyGuard does all that for native methods).
[[noreturn]] void RaiseProgramError(std::exception_ptr* error);
// The same for a TOstivError with the given message (for interruptions such as a time limit).
[[noreturn]] void RaiseProgramError(const char* message);

namespace detail {

// Plain data only: the frame that raises must own nothing with a destructor.
struct TGuardOutcome
{
    VALUE result;
    std::exception_ptr* error; // owned; handed to the Ruby exception that carries it
    int state;
};

TGuardOutcome Caught(std::exception_ptr error);
[[noreturn]] void Raise(const TGuardOutcome& outcome);

template <typename Body> [[gnu::noinline]] TGuardOutcome RunGuarded(Body& body)
{
    try {
        return {body(), nullptr, 0};
    } catch (const TRubyJump& jump) {
        return {Qnil, nullptr, jump.state};
    } catch (...) {
        return Caught(std::current_exception());
    }
}

} // namespace detail

template <typename Body> VALUE RubyGuard(Body&& body)
{
    const detail::TGuardOutcome outcome = detail::RunGuarded(body);
    if (outcome.error != nullptr || outcome.state != 0)
        detail::Raise(outcome);
    return outcome.result;
}

// Native handles kept in Ruby objects. The object owns a heap copy of T and frees it when it is
// collected.
template <typename T> struct TRubyBox
{
    static void Free(void* p) { delete static_cast<T*>(p); }
    static size_t Size(const void*) { return sizeof(T); }
};

// The Ruby type of a native handle that marks nothing and is freed as soon as it is collected.
inline rb_data_type_t HandleType(const char* name, void (*free)(void*), size_t (*size)(const void*))
{
    rb_data_type_t type{};
    type.wrap_struct_name = name;
    type.function.dfree = free;
    type.function.dsize = size;
    type.flags = RUBY_TYPED_FREE_IMMEDIATELY;
    return type;
}

template <typename T> rb_data_type_t BoxType(const char* name)
{
    return HandleType(name, TRubyBox<T>::Free, TRubyBox<T>::Size);
}

inline bool IsHandle(VALUE v, const rb_data_type_t& type)
{
    return RB_TYPE_P(v, T_DATA) && RTYPEDDATA_P(v) && RTYPEDDATA_TYPE(v) == &type;
}

} // namespace ostiv
