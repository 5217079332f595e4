#include "workbench/script/ruby_visualization.h"

#include "script/ruby_binding.h"
#include "workbench/model/replay.h"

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
VALUE Show(VALUE flag, void (TReplay::*set)(bool), bool (TReplay::*get)() const)
{
    return RubyGuard([&]() -> VALUE {
        TReplay& replay = Replay();
        (replay.*set)(ArgFlag(flag));
        return (replay.*get)() ? Qtrue : Qfalse;
    });
}

VALUE ShowMarker(VALUE, VALUE flag)
{
    return Show(flag, &TReplay::SetShowMarker, &TReplay::ShowMarker);
}

VALUE ShowTrace(VALUE, VALUE flag)
{
    return Show(flag, &TReplay::SetShowTrace, &TReplay::ShowTrace);
}

VALUE ShowArea(VALUE, VALUE flag)
{
    return Show(flag, &TReplay::SetShowArea, &TReplay::ShowArea);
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
    rb_define_singleton_method(c, "show_marker", ShowMarker, 1);
    rb_define_singleton_method(c, "show_trace", ShowTrace, 1);
    rb_define_singleton_method(c, "show_area", ShowArea, 1);
    return TScriptBinding([generation] {
        if (g_generation == generation)
            g_replay = nullptr;
    });
}

} // namespace ostiv
