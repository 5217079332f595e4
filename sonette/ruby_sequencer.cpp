// The script class Sequencer: slots of equal length, each silent or sounding one channel,
// walked by a background thread per play.
//
// The instance variables @timeslice, @duration and @playing mirror the native TSequence for
// the scripts' eyes; the thread only ever reads the TSequence. Each method converts and checks
// its arguments first, then sets the instance variables (which may raise, e.g. on a frozen
// object), and only then changes the native side, so both stay in step.

#include "sonette/ruby_glue.h"
#include "sonette/sequencer.h"

#include <cstdint>
#include <memory>
#include <new>

namespace sonette {

namespace {

using TSequenceRef = std::shared_ptr<TSequence>;

void FreeSequence(void* data)
{
    delete static_cast<TSequenceRef*>(data);
}

std::size_t SequenceSize(const void*)
{
    return sizeof(TSequenceRef) + sizeof(TSequence);
}

const rb_data_type_t kSequenceType = {"sonette/Sequencer",
                                      {nullptr, FreeSequence, SequenceSize, nullptr, {}},
                                      nullptr,
                                      nullptr,
                                      RUBY_TYPED_FREE_IMMEDIATELY};

VALUE Allocate(VALUE cls)
{
    const VALUE self = TypedData_Wrap_Struct(cls, &kSequenceType, nullptr);
    TSequenceRef* ref = nullptr;
    Guard([&ref] { ref = new TSequenceRef(std::make_shared<TSequence>()); });
    DATA_PTR(self) = ref;
    return self;
}

TSequenceRef& SequenceRef(VALUE self)
{
    auto* ref = static_cast<TSequenceRef*>(rb_check_typeddata(self, &kSequenceType));
    if (!ref)
        RaiseUtf8(rb_eRuntimeError, "Der Sequenzer ist nicht angelegt.");
    return *ref;
}

// Valid as long as self lives.
TSequence* Sequence(VALUE self)
{
    return SequenceRef(self).get();
}

constexpr long long kMaxDuration = UINT32_MAX;

VALUE RbInitialize(VALUE self, VALUE n, VALUE duration)
{
    const auto count = static_cast<std::size_t>(
        ArgInteger(n, 0, static_cast<long long>(kMaxSlots), "Die Zahl der Zeitfenster"));
    const auto ms =
        static_cast<std::uint32_t>(ArgInteger(duration, 0, kMaxDuration, "Die Dauer in ms"));
    TSequence* sequence = Sequence(self);
    const VALUE slots = rb_ary_new_capa(static_cast<long>(count));
    for (std::size_t i = 0; i < count; ++i)
        rb_ary_push(slots, Qnil);
    rb_iv_set(self, "@timeslice", slots);
    rb_iv_set(self, "@duration", duration);
    Guard([&] { sequence->Setup(count, ms); });
    return self;
}

VALUE RbAssign(VALUE self, VALUE slot, VALUE channel)
{
    const auto index = static_cast<std::size_t>(
        ArgInteger(slot, 0, static_cast<long long>(kMaxSlots) - 1, "Das Zeitfenster"));
    const bool empty = NIL_P(channel);
    const unsigned c = empty ? 0 : ArgChannel(channel);
    TSequence* sequence = Sequence(self);
    VALUE slots = rb_iv_get(self, "@timeslice");
    if (!RB_TYPE_P(slots, T_ARRAY)) {
        slots = rb_ary_new();
        rb_iv_set(self, "@timeslice", slots);
    }
    rb_ary_store(slots, static_cast<long>(index), channel);
    Guard([&] { sequence->Assign(index, empty ? std::nullopt : std::optional<unsigned>(c)); });
    return self;
}

VALUE RbSetDuration(VALUE self, VALUE duration)
{
    const auto ms =
        static_cast<std::uint32_t>(ArgInteger(duration, 0, kMaxDuration, "Die Dauer in ms"));
    TSequence* sequence = Sequence(self);
    rb_iv_set(self, "@duration", duration);
    Guard([&] { sequence->SetDuration(ms); });
    return self;
}

VALUE RbPlay(VALUE self)
{
    // The Ruby object keeps its reference alive across this call; the thread gets its own.
    TSequenceRef* ref = &SequenceRef(self);
    bool empty = false;
    Guard([&] { empty = (*ref)->SlotCount() == 0; });
    if (empty)
        RaiseUtf8(rb_eRuntimeError, "Der Sequenzer hat keine Zeitfenster.");
    rb_iv_set(self, "@playing", Qtrue);
    Guard([&] { TSequence::Play(*ref); });
    return self;
}

// dup and clone: the copy gets its own table with the same slots and length, not playing.
VALUE RbInitializeCopy(VALUE self, VALUE original)
{
    rb_call_super(1, &original);
    TSequence* from = Sequence(original);
    TSequence* to = Sequence(self);
    const VALUE slots = rb_iv_get(original, "@timeslice");
    if (RB_TYPE_P(slots, T_ARRAY))
        rb_iv_set(self, "@timeslice", rb_ary_dup(slots));
    rb_iv_set(self, "@playing", Qfalse);
    Guard([&] { to->CopyFrom(*from); });
    return self;
}

VALUE RbStop(VALUE self)
{
    TSequence* sequence = Sequence(self);
    rb_iv_set(self, "@playing", Qfalse);
    Guard([&] { sequence->SetPlaying(false); });
    return self;
}

} // namespace

void DefineSequencerClass()
{
    const VALUE cls = rb_define_class("Sequencer", rb_cObject);
    rb_define_alloc_func(cls, Allocate);
    rb_define_method(cls, "initialize", RUBY_METHOD_FUNC(RbInitialize), 2);
    rb_define_method(cls, "assign", RUBY_METHOD_FUNC(RbAssign), 2);
    rb_define_method(cls, "set_duration", RUBY_METHOD_FUNC(RbSetDuration), 1);
    rb_define_method(cls, "play", RUBY_METHOD_FUNC(RbPlay), 0);
    rb_define_method(cls, "stop", RUBY_METHOD_FUNC(RbStop), 0);
    rb_define_method(cls, "initialize_copy", RUBY_METHOD_FUNC(RbInitializeCopy), 1);
}

} // namespace sonette
