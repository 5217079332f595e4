// The script class SoundScape: numbered sound channels shared by every object of the class.

#include "sonette/ruby_glue.h"
#include "sonette/sound_channels.h"

#include <mutex>
#include <string>

namespace sonette {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Every new SoundScape reopens the audio device, because the native Initialize first releases
// whatever device an earlier object opened; so all objects share one channel table. The success
// flag is not handed back to the script, and a failure shows up only as a printed message.
VALUE RbInitialize(VALUE self)
{
    Guard([] { sonette::Initialize(); });
    return self;
}

// Releases the device for every object of the class at once. When no device is open, the native
// side prints its shutdown message and the script still gets self.
VALUE RbFinalize(VALUE self)
{
    Guard([] { sonette::Finalize(); });
    return self;
}

VALUE RbLoad(VALUE self, VALUE ch, VALUE file, VALUE volume, VALUE pitch, VALUE balance, VALUE loop)
{
    const unsigned c = ArgChannel(ch);
    const float v = ArgNumber(volume);
    const float p = ArgNumber(pitch);
    const float b = ArgNumber(balance);
    const bool l = ArgFlag(loop);
    // Last, so that no other conversion runs Ruby code while the pointer is held.
    const char* name = StringValueCStr(file);
    // StringValueCStr has already raised for a string with an embedded NUL byte, so this length
    // covers the whole name and the copy keeps every byte.
    const long length = RSTRING_LEN(file);
    // No Ruby call below until the name has been copied.
    Guard(
        [&] { sonette::Load(c, std::string(name, static_cast<std::size_t>(length)), v, p, b, l); });
    // Keeps the string reachable up to here, so the collector cannot free the bytes that name
    // points into while they are being copied.
    RB_GC_GUARD(file);
    return self;
}

VALUE RbReset(VALUE self, VALUE ch)
{
    const unsigned c = ArgChannel(ch);
    Guard([c] { sonette::Reset(c); });
    return self;
}

VALUE RbResetAll(VALUE self)
{
    Guard([] { sonette::ResetAll(); });
    return self;
}

VALUE RbPlay(VALUE self, VALUE ch)
{
    const unsigned c = ArgChannel(ch);
    Guard([c] {
        // Held around the whole channel call, and the channel code takes its own lock inside it.
        // Any code that nests both locks must take them in this order.
        Lock lock(SonetteLock());
        sonette::Play(c);
    });
    return self;
}

VALUE RbStop(VALUE self, VALUE ch)
{
    const unsigned c = ArgChannel(ch);
    Guard([c] {
        Lock lock(SonetteLock());
        sonette::Stop(c);
    });
    return self;
}

VALUE RbStopAll(VALUE self)
{
    // Stops the sources only. A playing Sequencer keeps its flag and starts its next assigned
    // channel at its next slot.
    Guard([] { sonette::StopAll(); });
    return self;
}

VALUE RbSetLoop(VALUE self, VALUE ch, VALUE flag)
{
    const unsigned c = ArgChannel(ch);
    const bool loop = ArgFlag(flag);
    Guard([c, loop] { sonette::SetLoop(c, loop); });
    return self;
}

// The methods below hold SonetteLock() so that a sequencer thread sees a channel either before
// or after the change, never in between.
template <void (*Operation)(unsigned, float)> VALUE LockedSetter(VALUE self, VALUE ch, VALUE value)
{
    const unsigned c = ArgChannel(ch);
    const float f = ArgNumber(value);
    // Both arguments are converted before the lock is taken, so a conversion that raises leaves
    // the channel untouched and the lock free.
    Guard([c, f] {
        Lock lock(SonetteLock());
        Operation(c, f);
    });
    return self;
}

VALUE RbSetPosition2D(VALUE self, VALUE ch, VALUE x, VALUE z)
{
    const unsigned c = ArgChannel(ch);
    const float fx = ArgNumber(x);
    const float fz = ArgNumber(z);
    Guard([c, fx, fz] {
        Lock lock(SonetteLock());
        sonette::SetPosition2D(c, fx, fz);
    });
    return self;
}

} // namespace

// The class has no allocator and its objects carry no native data: every method works on the one
// process-wide channel table. The arities count arguments without self.
void DefineSoundScapeClass()
{
    const VALUE cls = rb_define_class("SoundScape", rb_cObject);
    rb_define_method(cls, "initialize", RUBY_METHOD_FUNC(RbInitialize), 0);
    rb_define_method(cls, "finalize", RUBY_METHOD_FUNC(RbFinalize), 0);
    rb_define_method(cls, "load", RUBY_METHOD_FUNC(RbLoad), 6);
    rb_define_method(cls, "reset", RUBY_METHOD_FUNC(RbReset), 1);
    rb_define_method(cls, "reset_all", RUBY_METHOD_FUNC(RbResetAll), 0);
    rb_define_method(cls, "play", RUBY_METHOD_FUNC(RbPlay), 1);
    rb_define_method(cls, "stop", RUBY_METHOD_FUNC(RbStop), 1);
    rb_define_method(cls, "stop_all", RUBY_METHOD_FUNC(RbStopAll), 0);
    rb_define_method(cls, "set_loop", RUBY_METHOD_FUNC(RbSetLoop), 2);
    rb_define_method(cls, "set_volume", RUBY_METHOD_FUNC(LockedSetter<sonette::SetVolume>), 2);
    rb_define_method(cls, "set_volume_relative",
                     RUBY_METHOD_FUNC(LockedSetter<sonette::SetVolumeRelative>), 2);
    rb_define_method(cls, "set_pitch", RUBY_METHOD_FUNC(LockedSetter<sonette::SetPitch>), 2);
    rb_define_method(cls, "set_pitch_relative",
                     RUBY_METHOD_FUNC(LockedSetter<sonette::SetPitchRelative>), 2);
    rb_define_method(cls, "set_position_2d", RUBY_METHOD_FUNC(RbSetPosition2D), 3);
    rb_define_method(cls, "set_balance", RUBY_METHOD_FUNC(LockedSetter<sonette::SetBalance>), 2);
    rb_define_method(cls, "set_balance_relative",
                     RUBY_METHOD_FUNC(LockedSetter<sonette::SetBalanceRelative>), 2);
}

} // namespace sonette
