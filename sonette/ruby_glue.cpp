#include "sonette/ruby_glue.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace sonette {

void RaiseUtf8(VALUE cls, const char* message)
{
    rb_exc_raise(rb_exc_new_str(cls, rb_utf8_str_new_cstr(message)));
}

void CopyMessage(char* to, std::size_t size, const char* from)
{
    std::snprintf(to, size, "%s", from);
}

long long ArgInteger(VALUE v, long long min, long long max, const char* what)
{
    const long long n = NUM2LL(v);
    if (n < min || n > max) {
        char message[200];
        std::snprintf(message, sizeof message, "%s %lld liegt nicht zwischen %lld und %lld.", what,
                      n, min, max);
        RaiseUtf8(rb_eArgError, message);
    }
    return n;
}

unsigned ArgChannel(VALUE v)
{
    return static_cast<unsigned>(ArgInteger(v, 0, 255, "Kanal"));
}

float ArgNumber(VALUE v)
{
    const double d = NUM2DBL(v);
    if (std::isnan(d))
        RaiseUtf8(rb_eArgError, "NaN ist als Zahl nicht erlaubt.");
    if (d > FLT_MAX)
        return INFINITY;
    if (d < -FLT_MAX)
        return -INFINITY;
    return static_cast<float>(d);
}

} // namespace sonette
