/*
 * Keeps a fixed table of numbered OpenAL sound channels on one process-wide device, with a cache
 * of file buffers that all channels share. Initialize opens a device and clears the table. Load
 * gives a channel a new source and reads each file at most once per device. The setters, Play and
 * Stop go through WithChannel, which checks the number, takes SscLock() and skips channels without
 * a live source. Channel and cache state change only under SscLock(), and ReleaseDevice frees
 * sources, buffers, context and device together and empties the cache. Problems are reported as
 * text lines through a replaceable sink; bad channel numbers, overlong names and a full cache
 * throw instead.
 */
#include "sonette/sound_channels.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alut.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

namespace sonette {

namespace {

// Texts the operators and scene authors know; keep them byte for byte.
constexpr const char* kClassicDeviceName = "DirectSound3D";
constexpr const char* kDeviceInUse = "verwendetes Soundgeraet: '%s'.";
constexpr const char* kInitFailed = "OpenAL konnte nicht initialisiert werden.";
constexpr const char* kShutdownFailed = "OpenAL konnte nicht entladen werden.";
constexpr const char* kChannelAccess = "Auf den Kanal konnte nicht zugegriffen werden.";
constexpr const char* kValueNotSet = "Der Wert konnte nicht gesetzt werden.";
constexpr const char* kPlayFailed = "Der Kanal konnte nicht wiedergegeben werden.";
constexpr const char* kStopFailed = "Der Kanal konnte nicht gestoppt werden.";
constexpr const char* kFileNotLoaded = "Die Sounddatei '%s' konnte nicht geladen werden.";

struct TCacheEntry
{
    std::string file;    // exactly the text given to Load: the cache key
    std::int64_t buffer; // OpenAL buffer, or -1 when loading failed
};

struct TState
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // Set once alutInitWithoutContext has succeeded. Until then LoadBuffer tries it again on every
    // load.
    bool alutReady = false;
    // Indexed directly by channel number, so each public function that takes a number checks it
    // first.
    std::array<TChannelState, kChannelCount> channels{};
    // Buffers belong to the device they were made on, so the cache lives and dies with it.
    std::vector<TCacheEntry> cache;
};

// Never destroyed: sequencer threads may still run while the process exits.
TState& State()
{
    static TState* state = new TState;
    return *state;
}

void DefaultSink(TStream stream, const char* line)
{
    std::FILE* f = stream == TStream::Err ? stderr : stdout;
    std::fputs(line, f);
    std::fputc('\n', f);
    std::fflush(f);
}

// Replaced through SetMessageSink. Every report in this file passes through Emit to it.
TMessageSink g_sink = DefaultSink;

void Emit(TStream stream, const std::string& line)
{
    g_sink(stream, line.c_str());
}

// Only the first %s is replaced, and a pattern without one comes back unchanged. The value is
// inserted verbatim, so a percent sign inside a file name is never interpreted.
std::string Format(const char* pattern, const std::string& value)
{
    std::string out(pattern);
    const auto at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, value);
    return out;
}

// An unknown code maps to an empty name, so the report then reads only "Error: ".
const char* AlErrorName(ALenum error)
{
    switch (error) {
    case AL_NO_ERROR:
        return "AL_NO_ERROR";
    case AL_INVALID_NAME:
        return "AL_INVALID_NAME";
    case AL_INVALID_ENUM:
        return "AL_INVALID_ENUM";
    case AL_INVALID_VALUE:
        return "AL_INVALID_VALUE";
    case AL_INVALID_OPERATION:
        return "AL_INVALID_OPERATION";
    case AL_OUT_OF_MEMORY:
        return "AL_OUT_OF_MEMORY";
    default:
        return "";
    }
}

// ALUT reports file problems through its own error codes; named in the same style.
const char* AlutErrorName(ALenum error)
{
    switch (error) {
    case ALUT_ERROR_OUT_OF_MEMORY:
        return "ALUT_ERROR_OUT_OF_MEMORY";
    case ALUT_ERROR_IO_ERROR:
        return "ALUT_ERROR_IO_ERROR";
    case ALUT_ERROR_UNSUPPORTED_FILE_TYPE:
        return "ALUT_ERROR_UNSUPPORTED_FILE_TYPE";
    case ALUT_ERROR_UNSUPPORTED_FILE_SUBTYPE:
        return "ALUT_ERROR_UNSUPPORTED_FILE_SUBTYPE";
    case ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA:
        return "ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA";
    default:
        return "";
    }
}

void EmitAlError(ALenum error)
{
    // Goes to the Out stream like every channel problem; only the failures of Initialize and
    // Finalize use Err.
    Emit(TStream::Out, std::string("Error: ") + AlErrorName(error));
}

void CheckChannelNumber(unsigned ch)
{
    // Thrown before any lock is taken, so a bad number never touches the table.
    if (ch >= kChannelCount)
        throw std::out_of_range("Kanal " + std::to_string(ch) +
                                " gibt es nicht (erlaubt sind 0 bis 255).");
}

// Caller holds SscLock().
bool ValidSource(const TChannelState& c)
{
    // Source numbers from OpenAL are positive. 0 marks a cleared channel and -1 a failed
    // CreateSource, and alIsSource catches a number that no longer names a source.
    return c.source > 0 && alIsSource(static_cast<ALuint>(c.source)) == AL_TRUE;
}

void ReportIfValueNotSet()
{
    // alGetError returns the first error since it was last read, so this judges every AL call
    // since the previous clear.
    if (alGetError() != AL_NO_ERROR)
        Emit(TStream::Out, kValueNotSet);
}

float LimitVolume(float v)
{
    // Written as a negated comparison so that NaN also becomes 0. For example, -0.2 gives 0, 0.4
    // stays 0.4 and 1.5 gives 1.
    if (!(v >= 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

float LimitPitch(float p)
{
    // No upper bound applies; a negative or NaN pitch gives 0.
    return p >= 0.0f ? p : 0.0f;
}

float LimitBalance(float b)
{
    // -1 and 1 are the ends that BalanceToPosition maps to x = -1 and x = 1.
    return std::clamp(b, -1.0f, 1.0f);
}

// The per-channel steps; the caller holds SscLock() and has checked the source.
void ApplyVolume(TChannelState& c, float v)
{
    // The limited value is what gets stored, so a later relative change starts from it. Volume 0.8
    // plus 0.5 stores 1.0, and a following -0.3 then gives 0.7, not 1.0.
    c.volume = LimitVolume(v);
    alSourcef(static_cast<ALuint>(c.source), AL_GAIN, c.volume);
    ReportIfValueNotSet();
}

void ApplyPitch(TChannelState& c, float p)
{
    c.pitch = LimitPitch(p);
    alSourcef(static_cast<ALuint>(c.source), AL_PITCH, c.pitch);
    ReportIfValueNotSet();
}

void ApplyPosition(TChannelState& c)
{
    alSource3f(static_cast<ALuint>(c.source), AL_POSITION, c.position.x, c.position.y,
               c.position.z);
    ReportIfValueNotSet();
}

void ApplyBalance(TChannelState& c, float b)
{
    c.balance = LimitBalance(b);
    // Only x and z are recomputed; y keeps whatever the channel had.
    BalanceToPosition(c.balance, c.position);
    ApplyPosition(c);
}

void ApplyLoop(TChannelState& c, bool loop)
{
    alSourcei(static_cast<ALuint>(c.source), AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    ReportIfValueNotSet();
}

// Runs op on the channel under SscLock() when its source is valid; otherwise reports.
template <typename Op> void WithChannel(unsigned ch, Op&& op)
{
    // Checked before the lock, so an out-of-range number throws without waiting for other channel
    // work.
    CheckChannelNumber(ch);
    std::lock_guard lock(SscLock());
    TChannelState& c = State().channels[ch];
    // A channel that was never loaded, was cleared or failed in CreateSource is only reported, not
    // thrown, so a script goes on after using it.
    if (!ValidSource(c)) {
        Emit(TStream::Out, kChannelAccess);
        return;
    }
    alGetError(); // an error left by someone else must not be blamed on this operation
    op(c);
}

void StopSource(TChannelState& c)
{
    const auto source = static_cast<ALuint>(c.source);
    alSourceStop(source);
    // Rewinding after the stop puts the source back at its start, so the next Play begins the
    // sound from the beginning rather than resuming.
    alSourceRewind(source);
    if (alGetError() != AL_NO_ERROR)
        Emit(TStream::Out, kStopFailed);
}

// Caller holds SscLock().
void ClearChannelLocked(TChannelState& c)
{
    if (ValidSource(c)) {
        auto source = static_cast<ALuint>(c.source);
        alDeleteSources(1, &source);
    }
    // The defaults that Load stored are left alone; only the live values go back to neutral.
    c.source = 0;
    c.volume = 1.0f;
    c.pitch = 1.0f;
    c.balance = 0.0f;
    c.loop = false;
    c.position = TVec3{};
}

std::int64_t LoadBuffer(const std::string& file)
{
    TState& s = State();
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        EmitAlError(error);
        return -1;
    }
    // Tried on every load until it has succeeded once.
    if (!s.alutReady)
        s.alutReady = alutInitWithoutContext(nullptr, nullptr) == AL_TRUE;
    ALenum format = 0;
    ALsizei size = 0;
    ALfloat frequency = 0.0f;
    // ALUT returns memory allocated with malloc, hence the std::free once alBufferData has copied
    // the samples into the buffer.
    void* data = alutLoadMemoryFromFile(file.c_str(), &format, &size, &frequency);
    if (!data) {
        Emit(TStream::Out, std::string("Error: ") + AlutErrorName(alutGetError()));
        Emit(TStream::Out, Format(kFileNotLoaded, file));
        alDeleteBuffers(1, &buffer);
        alGetError();
        return -1;
    }
    alBufferData(buffer, format, data, size, static_cast<ALsizei>(frequency));
    std::free(data);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        EmitAlError(error);
        Emit(TStream::Out, Format(kFileNotLoaded, file));
        alDeleteBuffers(1, &buffer);
        alGetError();
        return -1;
    }
    // A generated buffer name is positive, which is how callers tell it from the -1 of a failure.
    return buffer;
}

// Caller holds SscLock(). A file is read at most once per device, whatever channel uses it.
std::int64_t GetBuffer(const std::string& file)
{
    TState& s = State();
    // Failures are cached too, as -1, so a missing file is not read again until the device is
    // released and the cache emptied.
    for (const TCacheEntry& e : s.cache)
        if (e.file == file)
            return e.buffer;
    const std::int64_t buffer = LoadBuffer(file);
    // Without a device there is nothing to remember: the next device shall try again.
    if (s.context)
        s.cache.push_back({file, buffer});
    return buffer;
}

// Caller holds SscLock().
std::int64_t CreateSource(const std::string& file, float volume, float pitch, const TVec3& position,
                          bool loop)
{
    const std::int64_t buffer = GetBuffer(file);
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (const ALenum error = alGetError(); error != AL_NO_ERROR) {
        EmitAlError(error);
        return -1;
    }
    // Relative to the listener, so a channel position is an offset from the listener.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    // A failed file leaves the source without a buffer: it plays silence.
    if (buffer > 0)
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    // These values arrive from Load unlimited; the Limit functions apply only when a setter or
    // Reset changes them later.
    alSourcef(source, AL_GAIN, volume);
    alSourcef(source, AL_PITCH, pitch);
    alSource3f(source, AL_POSITION, position.x, position.y, position.z);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    ReportIfValueNotSet();
    return source;
}

// Caller holds SscLock(). Frees the current device with everything made on it.
bool ReleaseDevice()
{
    TState& s = State();
    // Without a context nothing is open. This false return is what makes Finalize report a failure
    // when no device is open.
    if (!s.context)
        return false;
    // Sources and buffers are deleted while their context is still current, since AL calls act on
    // the current context.
    for (TChannelState& c : s.channels) {
        if (ValidSource(c)) {
            auto source = static_cast<ALuint>(c.source);
            alDeleteSources(1, &source);
        }
    }
    for (const TCacheEntry& e : s.cache) {
        if (e.buffer > 0) {
            auto buffer = static_cast<ALuint>(e.buffer);
            alDeleteBuffers(1, &buffer);
        }
    }
    s.cache.clear();
    alGetError();
    // The context is made non-current first, because OpenAL does not destroy a context while it is
    // current.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(s.context);
    s.context = nullptr;
    // The result reflects only whether the device closed; errors from the deletions above were
    // cleared, not reported.
    const bool closed = alcCloseDevice(s.device) == ALC_TRUE;
    s.device = nullptr;
    return closed;
}

} // namespace

void SetMessageSink(TMessageSink sink)
{
    // A null sink restores the default, which writes each line to stdout or stderr and flushes it.
    g_sink = sink ? sink : DefaultSink;
}

std::mutex& SonetteLock()
{
    // Allocated on the heap and never destroyed, like the state, so locking still works while the
    // exit handler releases the device.
    static auto* lock = new std::mutex; // "sonette_lock"
    return *lock;
}

std::mutex& SscLock()
{
    static auto* lock = new std::mutex; // "ssc_lock"
    return *lock;
}

void BalanceToPosition(float balance, TVec3& position)
{
    // Balance maps linearly onto a quarter turn each way. Balance 0 gives x = 0, z = 1; balance 1
    // gives x = 1, z ≈ 0; balance 0.5 gives x = z ≈ 0.707. The point always lies on the unit
    // circle.
    const double angle = static_cast<double>(balance) * kPi / 2.0;
    position.x = static_cast<float>(std::sin(angle));
    position.z = static_cast<float>(std::cos(angle));
}

bool Initialize()
{
    std::lock_guard lock(SscLock());
    TState& s = State();
    // A second scene object must not leave the first device playing sources nobody can reach.
    ReleaseDevice();

    // The named device is tried first; the default device is opened only when it cannot be.
    ALCdevice* device = alcOpenDevice(kClassicDeviceName);
    if (!device)
        device = alcOpenDevice(nullptr);
    if (!device) {
        Emit(TStream::Err, kInitFailed);
        return false;
    }
    const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
    // The specifier can be null, so an empty name is printed then.
    Emit(TStream::Out, Format(kDeviceInUse, name ? name : ""));
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context)
        alcMakeContextCurrent(context);
    // A context that was created but left an ALC error is undone the same way, so on failure no
    // new device or context stays open. The previous device is already gone by then.
    if (!context || alcGetError(device) != ALC_NO_ERROR) {
        if (context) {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
        }
        alcCloseDevice(device);
        Emit(TStream::Err, kInitFailed);
        return false;
    }
    s.device = device;
    s.context = context;

    // Cleared only now, with the new context current, so every channel starts without a source and
    // with neutral values.
    for (TChannelState& c : s.channels)
        ClearChannelLocked(c);
    // The listener sits at the origin looking along -z with +y up. Since sources are relative,
    // this fixes the frame that channel positions are read in.
    const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alListenerfv(AL_ORIENTATION, orientation);
    alGetError();
    return true;
}

bool Finalize()
{
    std::lock_guard lock(SscLock());
    if (!ReleaseDevice()) {
        Emit(TStream::Err, kShutdownFailed);
        return false;
    }
    return true;
}

void ReleaseQuietly()
{
    std::lock_guard lock(SscLock());
    ReleaseDevice();
}

bool IsReady()
{
    std::lock_guard lock(SscLock());
    return State().context != nullptr;
}

void Load(unsigned ch, const std::string& file, float volume, float pitch, float balance, bool loop)
{
    CheckChannelNumber(ch);
    if (file.size() > kMaxFileNameLength)
        throw std::invalid_argument("Der Dateiname ist länger als 255 Zeichen.");
    std::lock_guard lock(SscLock());
    TState& s = State();
    // The limit counts distinct files, so reloading a file already cached is allowed even when the
    // cache is full. Cached failures take a place too.
    const bool cached = std::any_of(s.cache.begin(), s.cache.end(),
                                    [&](const TCacheEntry& e) { return e.file == file; });
    if (!cached && s.cache.size() >= kBufferCacheSize)
        throw std::length_error("Es können höchstens 256 verschiedene Sounddateien geladen "
                                "werden.");

    TChannelState& c = s.channels[ch];
    // The given values also become the defaults that Reset returns to.
    c.defaultVolume = c.volume = volume;
    c.defaultPitch = c.pitch = pitch;
    c.defaultBalance = c.balance = balance;
    c.defaultLoop = c.loop = loop;
    // The channel's previous sound would otherwise go on playing with no way to stop it.
    if (ValidSource(c)) {
        auto old = static_cast<ALuint>(c.source);
        alSourceStop(old);
        alDeleteSources(1, &old);
    }
    // A failed source is stored as -1, which ValidSource rejects. The channel then reports on
    // every use until it is loaded again.
    c.source = CreateSource(file, volume, pitch, c.position, loop);
}

void Reset(unsigned ch)
{
    WithChannel(ch, [](TChannelState& c) {
        // Stopped without a rewind. Its error is cleared so that the Apply steps below report only
        // their own.
        alSourceStop(static_cast<ALuint>(c.source));
        alGetError();
        c.volume = c.defaultVolume;
        c.pitch = c.defaultPitch;
        c.balance = c.defaultBalance;
        c.loop = c.defaultLoop;
        ApplyVolume(c, c.volume);
        ApplyPitch(c, c.pitch);
        // Recomputes the position from the default balance, replacing any position set through
        // SetPosition2D.
        ApplyBalance(c, c.balance);
        ApplyLoop(c, c.loop);
    });
}

void ResetAll()
{
    std::lock_guard lock(SscLock());
    // Deletes every channel's source, but the file buffers and the device stay. Reloading the same
    // files therefore reads nothing from disk.
    for (TChannelState& c : State().channels)
        ClearChannelLocked(c);
}

void Play(unsigned ch)
{
    WithChannel(ch, [](TChannelState& c) {
        alSourcePlay(static_cast<ALuint>(c.source));
        if (alGetError() != AL_NO_ERROR)
            Emit(TStream::Out, kPlayFailed);
    });
}

void Stop(unsigned ch)
{
    WithChannel(ch, StopSource);
}

void StopAll()
{
    std::lock_guard lock(SscLock());
    for (TChannelState& c : State().channels) {
        if (ValidSource(c)) {
            // Cleared for each channel so that StopSource reports only its own failure.
            alGetError();
            StopSource(c);
        }
    }
}

void SetLoop(unsigned ch, bool loop)
{
    // The stored loop value stays what Load gave: Reset restores that one.
    WithChannel(ch, [loop](TChannelState& c) { ApplyLoop(c, loop); });
}

void SetVolume(unsigned ch, float volume)
{
    WithChannel(ch, [volume](TChannelState& c) { ApplyVolume(c, volume); });
}

void SetVolumeRelative(unsigned ch, float delta)
{
    WithChannel(ch, [delta](TChannelState& c) { ApplyVolume(c, c.volume + delta); });
}

void SetPitch(unsigned ch, float pitch)
{
    WithChannel(ch, [pitch](TChannelState& c) { ApplyPitch(c, pitch); });
}

void SetPitchRelative(unsigned ch, float delta)
{
    WithChannel(ch, [delta](TChannelState& c) { ApplyPitch(c, c.pitch + delta); });
}

void SetPosition2D(unsigned ch, float x, float z)
{
    // x and z are taken without limits, so the point may lie off the unit circle; the stored
    // balance is not updated.
    WithChannel(ch, [x, z](TChannelState& c) {
        c.position.x = x;
        c.position.z = z;
        ApplyPosition(c);
    });
}

void SetBalance(unsigned ch, float balance)
{
    WithChannel(ch, [balance](TChannelState& c) { ApplyBalance(c, balance); });
}

void SetBalanceRelative(unsigned ch, float delta)
{
    WithChannel(ch, [delta](TChannelState& c) {
        // The start angle comes from the current position, not the stored balance, so this also
        // works after SetPosition2D. Position (-3, 4) has radius 5 and acos(0.8) ≈ 0.644, giving
        // angle -0.644. A delta of 0.5 adds π/4 ≈ 0.785, for 0.141, so the balance becomes ≈ 0.09.
        const double x = c.position.x;
        const double z = c.position.z;
        const double radius = std::sqrt(x * x + z * z);
        // A source placed on the listener has no direction; it counts as straight ahead.
        double angle = 0.0;
        if (radius > 0.0) {
            const double s = x < 0.0 ? -1.0 : 1.0;
            angle = s * std::acos(std::clamp(z / radius, -1.0, 1.0));
        }
        angle += static_cast<double>(delta) * kPi / 2.0;
        // Clamped to a quarter turn each way. From balance 0.5 (angle π/4), a delta of 1 gives
        // 3π/4, which ends at π/2, balance 1.
        angle = std::clamp(angle, -kPi / 2.0, kPi / 2.0);
        c.balance = static_cast<float>(2.0 * angle / kPi);
        c.position.x = static_cast<float>(std::sin(angle));
        c.position.z = static_cast<float>(std::cos(angle));
        // The new point always lies on the unit circle, whatever radius the old position had.
        ApplyPosition(c);
    });
}

TChannelState Channel(unsigned ch)
{
    CheckChannelNumber(ch);
    std::lock_guard lock(SscLock());
    // A copy taken under the lock, so the caller reads a consistent snapshot without holding
    // SscLock().
    return State().channels[ch];
}

std::size_t CachedFileCount()
{
    std::lock_guard lock(SscLock());
    return State().cache.size();
}

std::int64_t CachedBuffer(const std::string& file)
{
    std::lock_guard lock(SscLock());
    for (const TCacheEntry& e : State().cache)
        if (e.file == file)
            return e.buffer;
    // 0 means the file was never asked for while this cache lived; a failed load is cached as -1.
    return 0;
}

} // namespace sonette
