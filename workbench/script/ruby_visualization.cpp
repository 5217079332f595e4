#include "ruby_visualization.h"

#include "replay.h"
#include "ruby_binding.h"

#include <cstdint>

namespace ostiv {

namespace {

TReplay* g_replay = nullptr;
uint64_t g_generation = 0;
VALUE g_class = Qnil;

TReplay& Replay()
{
    if (g_replay == nullptr)
        throw TScriptError(rb_eRuntimeError,
                           "Visualization ist mit keiner Testauswertung verbunden (Fenster "
                           "geschlossen).");
    return *g_replay;
}

// Only true itself ticks a box; nil, false and anything else untick it.
template <void (TReplay::*Set)(bool), bool (TReplay::*Get)() const> VALUE Show(VALUE, VALUE flag)
{
    return RubyGuard([&]() -> VALUE {
        TReplay& replay = Replay();
        (replay.*Set)(ArgFlag(flag));
        return (replay.*Get)() ? Qtrue : Qfalse;
    });
}

} // namespace

TScriptBinding DefineVisualizationClass(TReplay& replay)
{
    g_replay = &replay;
    const uint64_t generation = ++g_generation;
    const VALUE c = rb_define_class("Visualization", rb_cObject);
    if (g_class == Qnil)
        rb_gc_register_mark_object(c);
    g_class = c;
    rb_define_singleton_method(c, "show_marker",
                               Show<&TReplay::SetShowMarker, &TReplay::ShowMarker>, 1);
    rb_define_singleton_method(c, "show_trace", Show<&TReplay::SetShowTrace, &TReplay::ShowTrace>,
                               1);
    rb_define_singleton_method(c, "show_area", Show<&TReplay::SetShowArea, &TReplay::ShowArea>, 1);
    return TScriptBinding([generation] {
        if (g_generation == generation)
            g_replay = nullptr;
    });
}

} // namespace ostiv
