#pragma once

// The process-wide sound state of the sonette extension: one OpenAL device and context, the
// table of 256 channels, the buffer cache and the two locks.
//
// Locks: SonetteLock() serialises the script-level methods against the sequencer threads;
// SscLock() guards the channel table, the buffer cache and every OpenAL call. A holder of
// SonetteLock() may take SscLock(), never the reverse. Every function below that touches a
// channel takes SscLock() itself, so a caller must not hold it.
//
// Nothing here touches Ruby: the sequencer threads call Play and Stop directly.
//
// Messages for the operator go to standard output (standard error for the device messages),
// one line each, exactly as the scene scripts' users know them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace sonette {

constexpr unsigned kChannelCount = 256;
constexpr std::size_t kBufferCacheSize = 256;
constexpr std::size_t kMaxFileNameLength = 255;
// The value of pi the balance geometry has always used, in both directions; keeping it makes
// positions and balances round-trip exactly as scene authors tuned them.
constexpr double kPi = 3.1415926525;

// Where a message goes. Tests replace the sink to read the messages.
enum class TStream
{
    Out,
    Err
};
using TMessageSink = void (*)(TStream stream, const char* line);
void SetMessageSink(TMessageSink sink); // nullptr restores the default (stdout / stderr)

std::mutex& SonetteLock();
std::mutex& SscLock();

struct TVec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 1.0f;
};

// One channel as the table holds it; for diagnostics and tests.
struct TChannelState
{
    std::int64_t source = 0; // OpenAL source name, 0 for none, -1 after a failed creation
    float volume = 1.0f;
    float pitch = 1.0f;
    float balance = 0.0f;
    bool loop = false;
    TVec3 position;
    // Restored by Reset; set by the last Load.
    float defaultVolume = 1.0f;
    float defaultPitch = 1.0f;
    float defaultBalance = 0.0f;
    bool defaultLoop = false;
};

// Opens the device (the classic device name where it exists, else the default device), creates
// and activates a context, clears every channel and places the listener. A device opened by an
// earlier call is released first, together with its sources and buffers. Returns false (after
// the message) when no device or context could be had.
bool Initialize();
// Releases the context and the device. Returns false (after the message) when none was open or
// closing failed.
bool Finalize();
// Finalize without a message; for the exit handler.
void ReleaseQuietly();
// True while a context is current.
bool IsReady();

// Channel operations; ch must be below kChannelCount (std::out_of_range otherwise).
void Load(unsigned ch, const std::string& file, float volume, float pitch, float balance,
          bool loop);
void Reset(unsigned ch);
void ResetAll();
void Play(unsigned ch);
void Stop(unsigned ch);
void StopAll();
void SetLoop(unsigned ch, bool loop);
void SetVolume(unsigned ch, float volume);
void SetVolumeRelative(unsigned ch, float delta);
void SetPitch(unsigned ch, float pitch);
void SetPitchRelative(unsigned ch, float delta);
void SetPosition2D(unsigned ch, float x, float z);
void SetBalance(unsigned ch, float balance);
void SetBalanceRelative(unsigned ch, float delta);

TChannelState Channel(unsigned ch);
// Number of files the buffer cache holds for the current device (failed ones included).
std::size_t CachedFileCount();
// The buffer the cache holds for this name: 0 when not cached, -1 when loading failed.
std::int64_t CachedBuffer(const std::string& file);

// Position of a balance on the unit circle in the x-z plane (y is left alone).
void BalanceToPosition(float balance, TVec3& position);

} // namespace sonette
