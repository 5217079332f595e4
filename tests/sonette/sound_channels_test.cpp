// The sound core on OpenAL Soft's silent output: channel limits, balance geometry, resets, the
// buffer cache, the operator messages and the device life cycle.

#include "sonette/sequencer.h"
#include "sonette/sound_channels.h"
#include "tests/sonette/wav_file.h"
#include "tests/support/wait_for.h"

#include <AL/al.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sonette;
namespace fs = std::filesystem;

namespace {

constexpr const char* kChannelAccess = "Auf den Kanal konnte nicht zugegriffen werden.";

struct TLine
{
    TStream stream;
    std::string text;
};
std::vector<TLine> g_lines;

void Collect(TStream stream, const char* line)
{
    g_lines.push_back({stream, line});
}

int CountLines(const std::string& text, bool prefix = false)
{
    int n = 0;
    for (const TLine& l : g_lines)
        if (prefix ? l.text.rfind(text, 0) == 0 : l.text == text)
            ++n;
    return n;
}

class SoundChannels : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = fs::temp_directory_path() / ("sonette-core-" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        test::WriteTone((s_dir / "a.wav").string(), 440.0, 0.5);
        test::WriteTone((s_dir / "b.wav").string(), 660.0, 0.5);
        SetMessageSink(Collect);
    }
    static void TearDownTestSuite()
    {
        SetMessageSink(nullptr);
        ReleaseQuietly();
        fs::remove_all(s_dir);
    }
    void SetUp() override
    {
        ASSERT_TRUE(Initialize());
        g_lines.clear();
    }

    static std::string File(const char* name) { return (s_dir / name).string(); }
    static ALuint Source(unsigned ch) { return static_cast<ALuint>(Channel(ch).source); }
    static float Gain(unsigned ch)
    {
        float v = -1;
        alGetSourcef(Source(ch), AL_GAIN, &v);
        return v;
    }
    static float Pitch(unsigned ch)
    {
        float v = -1;
        alGetSourcef(Source(ch), AL_PITCH, &v);
        return v;
    }
    static TVec3 AlPosition(unsigned ch)
    {
        TVec3 p;
        alGetSource3f(Source(ch), AL_POSITION, &p.x, &p.y, &p.z);
        return p;
    }
    static bool Looping(unsigned ch)
    {
        ALint v = -1;
        alGetSourcei(Source(ch), AL_LOOPING, &v);
        return v == AL_TRUE;
    }

    static inline fs::path s_dir;
};

// --- limits -------------------------------------------------------------------------------

enum class TOp
{
    Volume,
    VolumeRelative,
    Pitch,
    PitchRelative
};

struct TLimitCase
{
    const char* name;
    float start; // volume or pitch given to load
    TOp op;
    float value;
    float expected;
};

class Limits : public SoundChannels, public ::testing::WithParamInterface<TLimitCase>
{
};

TEST_P(Limits, StoredAndApplied)
{
    const TLimitCase& c = GetParam();
    const bool volume = c.op == TOp::Volume || c.op == TOp::VolumeRelative;
    Load(3, File("a.wav"), volume ? c.start : 1.0f, volume ? 1.0f : c.start, 0.0f, false);
    switch (c.op) {
    case TOp::Volume:
        SetVolume(3, c.value);
        break;
    case TOp::VolumeRelative:
        SetVolumeRelative(3, c.value);
        break;
    case TOp::Pitch:
        SetPitch(3, c.value);
        break;
    case TOp::PitchRelative:
        SetPitchRelative(3, c.value);
        break;
    }
    if (volume) {
        EXPECT_FLOAT_EQ(Channel(3).volume, c.expected);
        EXPECT_FLOAT_EQ(Gain(3), c.expected);
    } else {
        EXPECT_FLOAT_EQ(Channel(3).pitch, c.expected);
        EXPECT_FLOAT_EQ(Pitch(3), c.expected);
    }
    EXPECT_TRUE(g_lines.empty()) << g_lines.front().text;
}

INSTANTIATE_TEST_SUITE_P(
    VolumeAndPitch, Limits,
    ::testing::Values(TLimitCase{"VolumeAboveOne", 1.0f, TOp::Volume, 1.5f, 1.0f},
                      TLimitCase{"VolumeBelowZero", 1.0f, TOp::Volume, -0.2f, 0.0f},
                      TLimitCase{"VolumeInside", 1.0f, TOp::Volume, 0.3f, 0.3f},
                      TLimitCase{"VolumeInfinite", 0.5f, TOp::Volume, INFINITY, 1.0f},
                      TLimitCase{"RelativeDownPastZero", 0.5f, TOp::VolumeRelative, -2.0f, 0.0f},
                      TLimitCase{"RelativeUpPastOne", 0.5f, TOp::VolumeRelative, 0.7f, 1.0f},
                      TLimitCase{"RelativeInside", 0.5f, TOp::VolumeRelative, 0.25f, 0.75f},
                      TLimitCase{"PitchBelowZero", 1.0f, TOp::Pitch, -1.0f, 0.0f},
                      TLimitCase{"PitchHasNoUpperLimit", 1.0f, TOp::Pitch, 4.0f, 4.0f},
                      TLimitCase{"PitchZero", 1.0f, TOp::Pitch, 0.0f, 0.0f},
                      TLimitCase{"PitchRelativePastZero", 1.0f, TOp::PitchRelative, -3.0f, 0.0f},
                      TLimitCase{"PitchRelativeUp", 1.0f, TOp::PitchRelative, 0.5f, 1.5f}),
    [](const auto& row) { return std::string(row.param.name); });

// --- balance ------------------------------------------------------------------------------

struct TBalanceCase
{
    const char* name;
    float start;   // set_balance first
    bool relative; // then set_balance or set_balance_relative
    float value;
    float expected; // stored balance
};

class Balance : public SoundChannels, public ::testing::WithParamInterface<TBalanceCase>
{
};

TEST_P(Balance, PositionOnTheCircle)
{
    const TBalanceCase& c = GetParam();
    Load(7, File("a.wav"), 1.0f, 1.0f, 0.0f, false);
    SetBalance(7, c.start);
    if (c.relative)
        SetBalanceRelative(7, c.value);
    else
        SetBalance(7, c.value);
    const TChannelState s = Channel(7);
    EXPECT_NEAR(s.balance, c.expected, 1e-6);
    const double angle = c.expected * kPi / 2.0;
    EXPECT_NEAR(s.position.x, std::sin(angle), 1e-6);
    EXPECT_FLOAT_EQ(s.position.y, 0.0f);
    EXPECT_NEAR(s.position.z, std::cos(angle), 1e-6);
    const TVec3 applied = AlPosition(7);
    EXPECT_FLOAT_EQ(applied.x, s.position.x);
    EXPECT_FLOAT_EQ(applied.z, s.position.z);
    EXPECT_TRUE(g_lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Geometry, Balance,
    ::testing::Values(TBalanceCase{"Centre", 0.0f, false, 0.0f, 0.0f},
                      TBalanceCase{"Half", 0.0f, false, 0.5f, 0.5f},
                      TBalanceCase{"Right", 0.0f, false, 1.0f, 1.0f},
                      TBalanceCase{"Left", 0.0f, false, -1.0f, -1.0f},
                      TBalanceCase{"AboveOneIsRight", 0.0f, false, 3.0f, 1.0f},
                      TBalanceCase{"BelowMinusOneIsLeft", 0.0f, false, -7.0f, -1.0f},
                      TBalanceCase{"RelativeFromCentre", 0.0f, true, 0.5f, 0.5f},
                      TBalanceCase{"RelativePastRight", 0.5f, true, 2.0f, 1.0f},
                      TBalanceCase{"RelativeBack", 0.5f, true, -0.75f, -0.25f},
                      TBalanceCase{"RelativePastLeft", -0.5f, true, -3.0f, -1.0f}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SoundChannels, BalanceUsesTheProgramsPi)
{
    Load(0, File("a.wav"), 1.0f, 1.0f, 0.0f, false);
    SetBalance(0, 1.0f);
    // With the true pi z would be about -4.4e-8; with 3.1415926525 it is about 5.0e-10.
    EXPECT_NEAR(Channel(0).position.z, std::cos(3.1415926525 / 2.0), 1e-12);
    EXPECT_GT(Channel(0).position.z, 0.0f);
}

TEST_F(SoundChannels, PositionKeepsBalanceUntilRelativeChange)
{
    Load(1, File("a.wav"), 1.0f, 1.0f, 0.25f, false);
    SetPosition2D(1, -2.0f, 0.0f);
    EXPECT_FLOAT_EQ(Channel(1).balance, 0.25f) << "set_position_2d leaves the balance";
    EXPECT_FLOAT_EQ(AlPosition(1).x, -2.0f);
    SetBalanceRelative(1, 0.0f); // the angle is read back from the position: full left
    EXPECT_NEAR(Channel(1).balance, -1.0f, 1e-6);
    SetPosition2D(1, 0.0f, 0.0f); // on the listener: no direction, counts as centre
    SetBalanceRelative(1, 0.5f);
    EXPECT_NEAR(Channel(1).balance, 0.5f, 1e-6);
    EXPECT_FALSE(std::isnan(Channel(1).position.x));
}

// --- load, reset, cache ---------------------------------------------------------------------

TEST_F(SoundChannels, LoadAppliesValuesAsPassedButNotTheBalance)
{
    SetPosition2D(2, 0.3f, 0.4f); // no source yet: refused
    EXPECT_EQ(CountLines(kChannelAccess), 1);
    Load(2, File("a.wav"), 0.8f, 2.5f, -0.5f, true);
    const TChannelState s = Channel(2);
    EXPECT_GT(s.source, 0);
    EXPECT_FLOAT_EQ(Gain(2), 0.8f);
    EXPECT_FLOAT_EQ(Pitch(2), 2.5f);
    EXPECT_TRUE(Looping(2));
    EXPECT_FLOAT_EQ(s.balance, -0.5f);
    EXPECT_FLOAT_EQ(AlPosition(2).x, 0.0f) << "the source stays where the channel was";
    EXPECT_FLOAT_EQ(AlPosition(2).z, 1.0f);
    ALint relative = 0;
    alGetSourcei(Source(2), AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_TRUE);
}

TEST_F(SoundChannels, ResetRestoresTheLoadValuesWithinLimits)
{
    Load(4, File("a.wav"), 1.5f, -2.0f, 0.5f, true);
    SetVolume(4, 0.2f);
    SetPitch(4, 3.0f);
    SetBalance(4, -1.0f);
    SetLoop(4, false);
    EXPECT_TRUE(Channel(4).loop) << "set_loop leaves the stored loop value";
    EXPECT_FALSE(Looping(4));
    Play(4);
    Reset(4);
    const TChannelState s = Channel(4);
    EXPECT_FLOAT_EQ(s.volume, 1.0f);
    EXPECT_FLOAT_EQ(s.pitch, 0.0f);
    EXPECT_FLOAT_EQ(s.balance, 0.5f);
    EXPECT_NEAR(s.position.x, std::sin(kPi / 4.0), 1e-6);
    EXPECT_TRUE(Looping(4));
    ALint state = 0;
    alGetSourcei(Source(4), AL_SOURCE_STATE, &state);
    EXPECT_NE(state, AL_PLAYING);
}

TEST_F(SoundChannels, ResetAllClearsChannelsAndKeepsDefaults)
{
    Load(0, File("a.wav"), 0.4f, 2.0f, 0.5f, true);
    Load(255, File("b.wav"), 0.6f, 1.0f, -1.0f, false);
    SetBalance(0, 1.0f);
    const ALuint old = Source(0);
    ResetAll();
    EXPECT_EQ(alIsSource(old), AL_FALSE);
    for (unsigned ch : {0u, 1u, 255u}) {
        const TChannelState s = Channel(ch);
        EXPECT_EQ(s.source, 0);
        EXPECT_FLOAT_EQ(s.volume, 1.0f);
        EXPECT_FLOAT_EQ(s.pitch, 1.0f);
        EXPECT_FLOAT_EQ(s.balance, 0.0f);
        EXPECT_FALSE(s.loop);
        EXPECT_FLOAT_EQ(s.position.x, 0.0f);
        EXPECT_FLOAT_EQ(s.position.z, 1.0f);
    }
    EXPECT_FLOAT_EQ(Channel(0).defaultVolume, 0.4f);
    EXPECT_FLOAT_EQ(Channel(0).defaultPitch, 2.0f);
    EXPECT_FLOAT_EQ(Channel(0).defaultBalance, 0.5f);
    EXPECT_TRUE(Channel(0).defaultLoop);
    EXPECT_FLOAT_EQ(Channel(255).defaultBalance, -1.0f);
    Play(0);
    EXPECT_EQ(CountLines(kChannelAccess), 1);
}

TEST_F(SoundChannels, SameFileIsReadOnceAndShared)
{
    Load(10, File("a.wav"), 1.0f, 1.0f, 0.0f, false);
    Load(11, File("a.wav"), 1.0f, 1.0f, 0.0f, false);
    Load(12, File("b.wav"), 1.0f, 1.0f, 0.0f, false);
    EXPECT_EQ(CachedFileCount(), 2u);
    ALint b10 = 0, b11 = 0, b12 = 0;
    alGetSourcei(Source(10), AL_BUFFER, &b10);
    alGetSourcei(Source(11), AL_BUFFER, &b11);
    alGetSourcei(Source(12), AL_BUFFER, &b12);
    EXPECT_GT(b10, 0);
    EXPECT_EQ(b10, b11);
    EXPECT_NE(b10, b12);
    EXPECT_EQ(CachedBuffer(File("a.wav")), b10);
}

TEST_F(SoundChannels, MissingFileIsReportedOnceAndTheChannelStaysSilent)
{
    const std::string missing = File("fehlt.wav");
    Load(20, missing, 1.0f, 1.0f, 0.0f, true);
    Load(21, missing, 1.0f, 1.0f, 0.0f, true);
    EXPECT_EQ(CountLines("Error: ", true), 1);
    EXPECT_EQ(CountLines("Die Sounddatei '" + missing + "' konnte nicht geladen werden."), 1);
    EXPECT_EQ(CachedBuffer(missing), -1);
    for (unsigned ch : {20u, 21u}) {
        EXPECT_GT(Channel(ch).source, 0) << "the channel has a source, just no sound";
        ALint buffer = -1;
        alGetSourcei(Source(ch), AL_BUFFER, &buffer);
        EXPECT_EQ(buffer, 0);
    }
    g_lines.clear();
    Play(20);
    Stop(20);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(SoundChannels, ReloadingAChannelReleasesItsPreviousSound)
{
    // OpenAL has a few hundred sources; kept old ones would run out long before this ends.
    for (int i = 0; i < 600; ++i) {
        Load(5, File(i % 2 ? "a.wav" : "b.wav"), 1.0f, 1.0f, 0.0f, true);
        Play(5);
    }
    EXPECT_EQ(CountLines("Error: ", true), 0);
    EXPECT_TRUE(g_lines.empty());
    ALint state = 0;
    alGetSourcei(Source(5), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
}

TEST_F(SoundChannels, StopRewinds)
{
    Load(6, File("a.wav"), 1.0f, 1.0f, 0.0f, true);
    Play(6);
    ALint state = 0;
    alGetSourcei(Source(6), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    Stop(6);
    alGetSourcei(Source(6), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_INITIAL);
    Play(6);
    StopAll();
    alGetSourcei(Source(6), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_INITIAL);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(SoundChannels, EveryOperationOnAnEmptyChannelReportsAccess)
{
    Play(30);
    Stop(30);
    Reset(30);
    SetLoop(30, true);
    SetVolume(30, 0.5f);
    SetVolumeRelative(30, 0.1f);
    SetPitch(30, 2.0f);
    SetPitchRelative(30, 0.1f);
    SetPosition2D(30, 1.0f, 0.0f);
    SetBalance(30, 1.0f);
    SetBalanceRelative(30, 1.0f);
    EXPECT_EQ(CountLines(kChannelAccess), 11);
    EXPECT_EQ(g_lines.size(), 11u);
    EXPECT_FLOAT_EQ(Channel(30).volume, 1.0f) << "a refused operation changes nothing";
    StopAll(); // skips channels without a source silently
    EXPECT_EQ(g_lines.size(), 11u);
}

TEST_F(SoundChannels, RefusesWhatIsBeyondTheTables)
{
    EXPECT_THROW(Load(256, File("a.wav"), 1, 1, 0, false), std::out_of_range);
    EXPECT_THROW(Play(1000), std::out_of_range);
    EXPECT_THROW(Load(0, std::string(256, 'x'), 1, 1, 0, false), std::invalid_argument);
    EXPECT_EQ(Channel(0).source, 0) << "a refused load changes nothing";
    for (std::size_t i = 0; CachedFileCount() < kBufferCacheSize; ++i)
        Load(40, File(("nichts" + std::to_string(i) + ".wav").c_str()), 1, 1, 0, false);
    EXPECT_NO_THROW(Load(41, File("nichts0.wav"), 1, 1, 0, false)) << "cached names still load";
    EXPECT_THROW(Load(42, File("a.wav"), 1, 1, 0, false), std::length_error);
}

// --- device life cycle ----------------------------------------------------------------------

TEST_F(SoundChannels, NewSceneReleasesTheOldDevice)
{
    Load(8, File("a.wav"), 0.5f, 1.0f, 0.0f, true);
    Play(8);
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(Channel(8).source, 0);
    EXPECT_FLOAT_EQ(Channel(8).defaultVolume, 0.5f);
    EXPECT_EQ(CachedFileCount(), 0u) << "buffers of the old device are gone";
    EXPECT_EQ(CountLines("verwendetes Soundgeraet: '", true), 1);
    Load(8, File("b.wav"), 1.0f, 1.0f, 0.0f, false);
    ALint buffer = 0;
    alGetSourcei(Source(8), AL_BUFFER, &buffer);
    EXPECT_EQ(CachedBuffer(File("b.wav")), buffer);
}

TEST_F(SoundChannels, FinalizeLeavesNoValidChannel)
{
    Load(9, File("a.wav"), 1.0f, 1.0f, 0.0f, false);
    EXPECT_TRUE(Finalize());
    EXPECT_FALSE(IsReady());
    EXPECT_GT(Channel(9).source, 0) << "the table is left as it was";
    Play(9);
    EXPECT_EQ(CountLines(kChannelAccess), 1);
    EXPECT_FALSE(Finalize());
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[1].stream, TStream::Err);
    EXPECT_EQ(g_lines[1].text, "OpenAL konnte nicht entladen werden.");
}

// --- sequencer threads ----------------------------------------------------------------------

TEST_F(SoundChannels, SequenceWithoutSlotsIsRefused)
{
    auto sequence = std::make_shared<TSequence>();
    sequence->Setup(0, 100);
    EXPECT_THROW(TSequence::Play(sequence), std::logic_error);
    EXPECT_EQ(RunningSequenceThreads(), 0u);
}

TEST_F(SoundChannels, SequenceThreadEndsAfterStop)
{
    Load(0, File("a.wav"), 1.0f, 1.0f, 0.0f, true);
    auto sequence = std::make_shared<TSequence>();
    sequence->Setup(2, 20);
    sequence->Assign(0, 0u);
    TSequence::Play(sequence);
    TSequence::Play(sequence); // a second thread plays the same slots alongside
    EXPECT_EQ(RunningSequenceThreads(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sequence->SetPlaying(false);
    ostiv::test::WaitFor([] { return RunningSequenceThreads() == 0; }, std::chrono::seconds(10),
                         std::chrono::milliseconds(10));
    EXPECT_EQ(RunningSequenceThreads(), 0u);
    ALint state = 0;
    alGetSourcei(Source(0), AL_SOURCE_STATE, &state);
    EXPECT_NE(state, AL_PLAYING) << "the last slot's channel was stopped";
    EXPECT_EQ(CountLines(kChannelAccess), 0);
}

} // namespace
