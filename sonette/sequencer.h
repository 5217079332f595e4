#pragma once

// The sequencer's native side: a slot table and a slot length that the script-level methods
// copy in under SonetteLock(), and one background thread per Play that walks the slots.
//
// A thread holds a shared reference to its TSequence and never touches Ruby: the Ruby object
// may be collected while its sequence plays on, as scene scripts that chain
// Sequencer.new(...).assign(...).play expect.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sonette {

// Upper bound of a sequencer's slot count; a larger table is a script mistake, not a rhythm.
constexpr std::size_t kMaxSlots = 4096;

class TSequence
{
public:
    // All members take SonetteLock() themselves; the caller must hold neither lock.
    void Setup(std::size_t slots, std::uint32_t durationMs);
    void Assign(std::size_t slot, std::optional<unsigned> channel); // grows the table
    void SetDuration(std::uint32_t durationMs);
    void SetPlaying(bool playing);
    void CopyFrom(const TSequence& other); // slots and length; not the playing flag
    std::size_t SlotCount() const;

    // Starts a thread walking the slots until it sees playing == false after a slot.
    // Throws std::logic_error for a table without slots (nothing to wait on: the thread
    // would never look at the flag again), std::runtime_error when no thread can be made.
    static void Play(const std::shared_ptr<TSequence>& sequence);

private:
    static void Run(std::shared_ptr<TSequence> sequence);

    // Guarded by SonetteLock().
    std::vector<std::optional<unsigned>> m_slots;
    std::uint32_t m_durationMs = 0;
    bool m_playing = false;
};

// Number of sequencer threads alive; for tests and diagnostics.
std::size_t RunningSequenceThreads();

// Ends every sequencer thread without waiting for slot ends, then releases the device.
// Called once at process exit, before the OpenAL library is torn down.
void ShutdownSequencesAtExit();

} // namespace sonette
