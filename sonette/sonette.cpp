// The extension's entry point: `require "sonette"` calls Init_sonette.

#include "sonette/ruby_glue.h"
#include "sonette/sequencer.h"
#include "sonette/sound_channels.h"

#include <cstdlib>

namespace {

void AtExit()
{
    // Runs before the OpenAL library's own teardown: no sequencer thread may call into it then.
    sonette::ShutdownSequencesAtExit();
}

} // namespace

extern "C" __attribute__((visibility("default"))) void Init_sonette()
{
    sonette::SonetteLock();
    sonette::SscLock();
    sonette::DefineSoundScapeClass();
    sonette::DefineSequencerClass();
    static const bool registered = std::atexit(AtExit) == 0;
    (void)registered;
}
