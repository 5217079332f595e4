#include "sonette/sequencer.h"

#include "sonette/sound_channels.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace sonette {

namespace {

// Lets the exit handler cut the sleeps short and wait for the threads to leave. Never
// destroyed, for the same reason as the channel table.
struct TThreadRegistry
{
    std::mutex mutex;
    std::condition_variable wake;  // exiting became true
    std::condition_variable ended; // running went down
    std::size_t running = 0;
    bool exiting = false;
};

TThreadRegistry& Registry()
{
    static auto* registry = new TThreadRegistry;
    return *registry;
}

// Sleeps one slot; false when the process is exiting.
bool SleepSlot(std::uint32_t durationMs)
{
    TThreadRegistry& r = Registry();
    std::unique_lock lock(r.mutex);
    // A zero-length slot would turn the thread into a busy loop on both locks.
    const auto length = std::chrono::milliseconds(durationMs > 0 ? durationMs : 1);
    return !r.wake.wait_for(lock, length, [&r] { return r.exiting; });
}

} // namespace

void TSequence::Setup(std::size_t slots, std::uint32_t durationMs)
{
    std::lock_guard lock(SonetteLock());
    m_slots.assign(slots, std::nullopt);
    m_durationMs = durationMs;
}

void TSequence::Assign(std::size_t slot, std::optional<unsigned> channel)
{
    std::lock_guard lock(SonetteLock());
    if (slot >= m_slots.size())
        m_slots.resize(slot + 1);
    m_slots[slot] = channel;
}

void TSequence::SetDuration(std::uint32_t durationMs)
{
    std::lock_guard lock(SonetteLock());
    m_durationMs = durationMs;
}

void TSequence::SetPlaying(bool playing)
{
    std::lock_guard lock(SonetteLock());
    m_playing = playing;
}

void TSequence::CopyFrom(const TSequence& other)
{
    std::lock_guard lock(SonetteLock());
    if (&other == this)
        return;
    m_slots = other.m_slots;
    m_durationMs = other.m_durationMs;
    m_playing = false;
}

std::size_t TSequence::SlotCount() const
{
    std::lock_guard lock(SonetteLock());
    return m_slots.size();
}

void TSequence::Play(const std::shared_ptr<TSequence>& sequence)
{
    {
        std::lock_guard lock(SonetteLock());
        if (sequence->m_slots.empty())
            throw std::logic_error("Der Sequenzer hat keine Zeitfenster.");
        sequence->m_playing = true;
    }
    TThreadRegistry& r = Registry();
    {
        std::lock_guard lock(r.mutex);
        if (r.exiting)
            return;
        ++r.running;
    }
    try {
        std::thread(Run, sequence).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(r.mutex);
        --r.running;
        r.ended.notify_all();
        throw std::runtime_error("Der Sequenzer konnte nicht gestartet werden.");
    }
}

void TSequence::Run(std::shared_ptr<TSequence> sequence)
{
    // The table's length is taken once: slots added later belong to the next Play.
    std::size_t count = 0;
    {
        std::lock_guard lock(SonetteLock());
        count = sequence->m_slots.size();
    }
    bool go_on = count > 0;
    while (go_on) {
        for (std::size_t i = 0; i < count && go_on; ++i) {
            std::optional<unsigned> channel;
            std::uint32_t duration = 0;
            {
                std::lock_guard lock(SonetteLock());
                // Setup may have shortened the table under a running thread.
                if (i < sequence->m_slots.size())
                    channel = sequence->m_slots[i];
                duration = sequence->m_durationMs;
            }
            // Neither lock is held while sounding or sleeping.
            bool alive = true;
            if (channel) {
                sonette::Play(*channel);
                alive = SleepSlot(duration);
                sonette::Stop(*channel);
            } else {
                alive = SleepSlot(duration);
            }
            std::lock_guard lock(SonetteLock());
            go_on = alive && sequence->m_playing;
        }
    }
    TThreadRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    --r.running;
    r.ended.notify_all();
}

std::size_t RunningSequenceThreads()
{
    TThreadRegistry& r = Registry();
    std::lock_guard lock(r.mutex);
    return r.running;
}

void ShutdownSequencesAtExit()
{
    TThreadRegistry& r = Registry();
    {
        std::unique_lock lock(r.mutex);
        r.exiting = true;
        r.wake.notify_all();
        // A thread stuck inside the sound library must not hold the process hostage.
        r.ended.wait_for(lock, std::chrono::seconds(2), [&r] { return r.running == 0; });
        if (r.running != 0)
            return;
    }
    // Closing the device lets file-writing outputs finish their files.
    ReleaseQuietly();
}

} // namespace sonette
