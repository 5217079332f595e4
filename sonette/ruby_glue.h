#pragma once

// How sonette's native methods meet Ruby.
//
// A method first converts its arguments with the Arg… helpers, which raise Ruby's own errors
// (TypeError, RangeError, ArgumentError) while no C++ object with a destructor is alive. It
// then does its work inside Guard: any C++ exception is caught there, its message copied, and
// the Ruby error raised only after the catch has been left, so no C++ frame is ever skipped by
// Ruby's non-local exit.

// First: Ruby renames snprintf and friends, and <cstdio> must see the new names for the
// standard headers that follow to compile.
#include <ruby.h>
// Standard headers only below this line.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace sonette {

// Raises cls with a UTF-8 message (rb_raise would mark German text as binary).
[[noreturn]] void RaiseUtf8(VALUE cls, const char* message);

unsigned ArgChannel(VALUE v); // any Numeric, 0 to 255
float ArgNumber(VALUE v);     // any Numeric but NaN, as a 32-bit float
// Only true itself counts as set.
inline bool ArgFlag(VALUE v)
{
    return v == Qtrue;
}
long long ArgInteger(VALUE v, long long min, long long max, const char* what);

void CopyMessage(char* to, std::size_t size, const char* from);

template <typename Body> void Guard(Body&& body)
{
    VALUE cls = Qnil;
    char message[512] = "";
    try {
        body();
        return;
    } catch (const std::out_of_range& e) {
        cls = rb_eArgError;
        CopyMessage(message, sizeof message, e.what());
    } catch (const std::invalid_argument& e) {
        cls = rb_eArgError;
        CopyMessage(message, sizeof message, e.what());
    } catch (const std::length_error& e) {
        cls = rb_eArgError;
        CopyMessage(message, sizeof message, e.what());
    } catch (const std::bad_alloc&) {
        cls = rb_eNoMemError;
        CopyMessage(message, sizeof message, "Kein Speicher mehr frei.");
    } catch (const std::exception& e) {
        cls = rb_eRuntimeError;
        CopyMessage(message, sizeof message, e.what());
    } catch (...) {
        cls = rb_eRuntimeError;
        CopyMessage(message, sizeof message, "Unbekannter Fehler in sonette.");
    }
    RaiseUtf8(cls, message);
}

void DefineSoundScapeClass();
void DefineSequencerClass();

} // namespace sonette
