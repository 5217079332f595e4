// sonette.so in the standard ruby interpreter. The sound goes to OpenAL Soft's file-writing
// output; the tests read the written file and look for where the test tones lie in time.
//
// Timing: the file advances in real time, the script's sleeps and the sequencer's slots too,
// but a loaded machine stretches both a little. Checks therefore look at runs of sound and
// silence and allow a good part of a slot around every boundary.

#include "tests/sonette/wav_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using sonette::test::TRecording;

namespace {

constexpr double kToneA = 440.0;  // a.wav
constexpr double kToneB = 1000.0; // b.wav
constexpr double kWindow = 0.01;  // seconds per analysis window

struct TRun
{
    char state; // 'A', 'B', '-' (silence) or '?' (anything else)
    double start;
    double end;
    double Length() const { return end - start; }
};

struct TResult
{
    int status = -1;
    std::string out;
    std::string err;
    TRecording sound;
    bool haveSound = false;
};

std::string ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int CountOccurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class RubySonette : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = fs::temp_directory_path() / ("sonette-ruby-" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        sonette::test::WriteTone((s_dir / "a.wav").string(), kToneA, 1.0, 22050, 0.8);
        sonette::test::WriteTone((s_dir / "b.wav").string(), kToneB, 1.0, 22050, 0.8);
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // Runs the script in the test folder with sonette on the load path. With sound, OpenAL
    // writes into a fresh file that is read back; without, ALSOFT_DRIVERS picks the output.
    static TResult Run(const std::string& name, const std::string& body, bool sound = true,
                       const std::string& drivers = "null", const fs::path& workdir = {})
    {
        const fs::path script = s_dir / (name + ".rb");
        const fs::path wave = s_dir / (name + ".out.wav");
        const fs::path conf = s_dir / (name + ".conf");
        std::ofstream(script) << "$stdout.sync = true\nrequire 'sonette'\n" << body << "\n";
        std::ofstream(conf) << "[general]\ndrivers = wave\nfrequency = 44100\nchannels = stereo\n"
                               "sample-type = int16\nhrtf = false\n\n[wave]\nfile = "
                            << wave.string() << "\n";
        fs::remove(wave);
        std::string env = sound ? "env -u ALSOFT_DRIVERS ALSOFT_CONF='" + conf.string() + "'"
                                : "env ALSOFT_DRIVERS=" + drivers + " ALSOFT_CONF=/dev/null";
        const fs::path out = s_dir / (name + ".stdout");
        const fs::path err = s_dir / (name + ".stderr");
        const std::string command = "cd '" + (workdir.empty() ? s_dir : workdir).string() +
                                    "' && " + env + " '" + std::string(OSTIV_RUBY) + "' -I '" +
                                    OSTIV_RUN_DIR + "' '" + script.string() + "' >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        TResult r;
        const int raw = std::system(command.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        if (sound && fs::exists(wave)) {
            r.sound = sonette::test::ReadRecording(wave.string());
            r.haveSound = true;
        }
        return r;
    }

    // Classifies 10 ms windows and joins them into runs; windows between two states (the
    // edges) are given to the longer neighbour by dropping runs shorter than 30 ms.
    static std::vector<TRun> Runs(const TRecording& rec)
    {
        std::vector<TRun> runs;
        for (double t = 0.0; t + kWindow <= rec.Seconds(); t += kWindow) {
            const double a = sonette::test::ToneLevel(rec, kToneA, t, t + kWindow);
            const double b = sonette::test::ToneLevel(rec, kToneB, t, t + kWindow);
            const double all = AcLevel(rec, t, t + kWindow);
            char state = '?';
            if (all < 0.005)
                state = '-';
            else if (a > 0.02 && b < 0.3 * a)
                state = 'A';
            else if (b > 0.02 && a < 0.3 * b)
                state = 'B';
            if (!runs.empty() && runs.back().state == state)
                runs.back().end = t + kWindow;
            else
                runs.push_back({state, t, t + kWindow});
        }
        std::vector<TRun> joined;
        for (const TRun& run : runs) {
            if (run.Length() < 0.03 - 1e-9)
                continue;
            if (!joined.empty() && joined.back().state == run.state)
                joined.back().end = run.end;
            else
                joined.push_back(run);
        }
        return joined;
    }

    // Level without the constant part (a stopped mixer may leave an offset).
    static double AcLevel(const TRecording& rec, double from, double to)
    {
        const auto a = static_cast<std::size_t>(from * rec.rate);
        const auto b = std::min(rec.left.size(), static_cast<std::size_t>(to * rec.rate));
        if (b <= a)
            return 0.0;
        double mean = 0.0;
        for (std::size_t i = a; i < b; ++i)
            mean += rec.left[i] + rec.right[i];
        mean /= 2.0 * static_cast<double>(b - a);
        double sum = 0.0;
        for (std::size_t i = a; i < b; ++i)
            sum += (rec.left[i] - mean) * (rec.left[i] - mean) +
                   (rec.right[i] - mean) * (rec.right[i] - mean);
        return std::sqrt(sum / (2.0 * static_cast<double>(b - a)));
    }

    static std::string Describe(const std::vector<TRun>& runs)
    {
        std::string s;
        for (const TRun& r : runs)
            s += std::string(1, r.state) + "@" + std::to_string(int(r.start * 1000)) + "+" +
                 std::to_string(int(r.Length() * 1000)) + " ";
        return s;
    }

    // The runs from the first sound on, the trailing silence included.
    static std::vector<TRun> FromFirstSound(std::vector<TRun> runs)
    {
        while (!runs.empty() && runs.front().state == '-')
            runs.erase(runs.begin());
        return runs;
    }

    static inline fs::path s_dir;
};

TEST_F(RubySonette, PlayProducesSoundAndStopEndsIt)
{
    const TResult r = Run("play_stop", R"rb(
s = SoundScape.new
s.load(0, "a.wav", 1, 1, 0, true)
sleep 0.3
s.play(0)
sleep 0.5
s.stop(0)
sleep 0.6
)rb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CountOccurrences(r.out, "verwendetes Soundgeraet: '"), 1) << r.out;
    ASSERT_TRUE(r.haveSound);
    const auto runs = FromFirstSound(Runs(r.sound));
    ASSERT_EQ(runs.size(), 2u) << Describe(runs);
    EXPECT_EQ(runs[0].state, 'A');
    EXPECT_NEAR(runs[0].Length(), 0.5, 0.15) << Describe(runs);
    EXPECT_EQ(runs[1].state, '-');
    EXPECT_GT(runs[1].Length(), 0.35) << "silence until the end: " << Describe(runs);
}

TEST_F(RubySonette, SequencerPlaysItsChannelsInTheirSlots)
{
    const TResult r = Run("sequence", R"rb(
s = SoundScape.new
s.load(0, "a.wav", 1, 1, 0, true)
s.load(2, "b.wav", 1, 1, 0, true)
q = Sequencer.new(4, 200)
q.assign(0, 0).assign(2, 2)
sleep 0.3
q.play
sleep 1.7
q.stop
sleep 0.7
)rb");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.haveSound);
    const auto runs = FromFirstSound(Runs(r.sound));
    const char expected[] = {'A', '-', 'B', '-', 'A', '-', 'B', '-'};
    ASSERT_GE(runs.size(), 8u) << Describe(runs);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(runs[i].state, expected[i]) << "run " << i << ": " << Describe(runs);
        EXPECT_NEAR(runs[i].Length(), 0.2, 0.07) << "run " << i << ": " << Describe(runs);
    }
    // The stop came during the ninth slot (channel 0 again): at most that slot follows.
    const std::size_t rest = runs.size() - 8;
    ASSERT_LE(rest, 2u) << Describe(runs);
    if (rest == 2) {
        EXPECT_EQ(runs[8].state, 'A') << Describe(runs);
        EXPECT_LT(runs[8].Length(), 0.27) << Describe(runs);
    }
    EXPECT_EQ(runs.back().state, '-');
    EXPECT_GT(runs.back().Length(), 0.4) << Describe(runs);
}

TEST_F(RubySonette, StopLetsTheCurrentSlotFinishAndEndsTheThread)
{
    const TResult r = Run("sequence_stop", R"rb(
def threads = Dir.children("/proc/self/task").size
s = SoundScape.new
s.load(0, "a.wav", 1, 1, 0, true)
s.load(1, "b.wav", 1, 1, 0, true)
q = Sequencer.new(4, 300)
q.assign(0, 0).assign(1, 1).assign(2, 0).assign(3, 1)
sleep 0.3
before = threads
q.play
sleep 0.45
q.stop
during = threads
sleep 0.8
puts "threads #{before} #{during} #{threads}"
puts "playing #{q.instance_variable_get(:@playing).inspect}"
)rb");
    ASSERT_EQ(r.status, 0) << r.err;
    int before = 0, during = 0, after = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str() + r.out.find("threads "), "threads %d %d %d", &before,
                          &during, &after),
              3)
        << r.out;
    EXPECT_EQ(during, before + 1) << "the slot still sounds after stop";
    EXPECT_EQ(after, before) << "the sequencer thread has ended";
    EXPECT_NE(r.out.find("playing false"), std::string::npos) << r.out;
    ASSERT_TRUE(r.haveSound);
    const auto runs = FromFirstSound(Runs(r.sound));
    ASSERT_EQ(runs.size(), 3u) << Describe(runs);
    EXPECT_EQ(runs[0].state, 'A');
    EXPECT_EQ(runs[1].state, 'B');
    // Stopped halfway through the second slot, which still plays to its end.
    EXPECT_NEAR(runs[1].Length(), 0.3, 0.08) << Describe(runs);
    EXPECT_EQ(runs[2].state, '-');
    EXPECT_GT(runs[2].Length(), 0.5) << "no slot after the stopped one: " << Describe(runs);
}

TEST_F(RubySonette, ChangesWhilePlayingTakeEffectFromTheNextSlot)
{
    const TResult r = Run("sequence_change", R"rb(
s = SoundScape.new
s.load(0, "a.wav", 1, 1, 0, true)
s.load(1, "b.wav", 1, 1, 0, true)
q = Sequencer.new(2, 150).assign(0, 0).assign(1, 1)
sleep 0.3
q.play
sleep 0.65
q.set_duration(400).assign(1, nil)
sleep 1.5
q.stop
sleep 0.9
)rb");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.haveSound);
    const auto runs = FromFirstSound(Runs(r.sound));
    ASSERT_GE(runs.size(), 7u) << Describe(runs);
    const char before[] = {'A', 'B', 'A', 'B'};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(runs[i].state, before[i]) << Describe(runs);
        EXPECT_NEAR(runs[i].Length(), 0.15, 0.06) << Describe(runs);
    }
    // The slot running at the change keeps its length; from then on channel 1 is silent and
    // every slot lasts 400 ms.
    int longA = 0;
    for (std::size_t i = 4; i < runs.size(); ++i) {
        EXPECT_NE(runs[i].state, 'B') << Describe(runs);
        EXPECT_NE(runs[i].state, '?') << Describe(runs);
        if (runs[i].state == 'A' && std::abs(runs[i].Length() - 0.4) < 0.08)
            ++longA;
    }
    EXPECT_GE(longA, 1) << Describe(runs);
    EXPECT_EQ(runs.back().state, '-');
}

TEST_F(RubySonette, MissingWavIsReportedOnceAndTheScriptGoesOn)
{
    const TResult r = Run("missing", R"rb(
s = SoundScape.new
s.load(0, "fehlt.wav", 1, 1, 0, true)
s.load(1, "fehlt.wav", 1, 1, 0, true)
s.play(0).play(1)
sleep 0.3
s.stop_all
puts "weiter"
)rb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CountOccurrences(r.out, "Error: "), 1) << r.out;
    EXPECT_EQ(CountOccurrences(r.out, "fehlt.wav"), 1) << r.out;
    EXPECT_EQ(CountOccurrences(r.out, "Auf den Kanal"), 0) << r.out;
    EXPECT_NE(r.out.find("weiter"), std::string::npos);
    ASSERT_TRUE(r.haveSound);
    for (const TRun& run : Runs(r.sound))
        EXPECT_EQ(run.state, '-') << Describe(Runs(r.sound));
}

TEST_F(RubySonette, WithoutSoundDeviceTheExtensionLoadsAndReports)
{
    const TResult r = Run("nodevice", R"rb(
s = SoundScape.new
s.load(0, "a.wav", 1, 1, 0, true)
s.play(0)
q = Sequencer.new(1, 10).assign(0, 0).play
sleep 0.05
q.stop
puts "weiter"
)rb",
                          false, "keinegeraete");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "OpenAL konnte nicht initialisiert werden.\n");
    EXPECT_NE(r.out.find("Auf den Kanal konnte nicht zugegriffen werden."), std::string::npos);
    EXPECT_NE(r.out.find("weiter"), std::string::npos);
}

TEST_F(RubySonette, ShippedSceneSoundsAndKeineEndsIt)
{
    const TResult r = Run("scene", R"rb(
load "Daten/soundscapes/Metronom.rb"
sleep 2.3
load "Daten/soundscapes/Keine.rb"
sleep 0.6
puts "#{$soundscape.inspect} #{$sequencer.inspect}"
)rb",
                          true, "", OSTIV_RUN_DIR);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Auf den Kanal"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nil nil"), std::string::npos) << r.out;
    ASSERT_TRUE(r.haveSound);
    const auto runs = FromFirstSound(Runs(r.sound));
    ASSERT_GE(runs.size(), 2u) << Describe(runs);
    const double start = runs.front().start;
    // The background all along, and the high and the low click taking turns.
    EXPECT_GT(sonette::test::ToneLevel(r.sound, 110.0, start, start + 2.0), 0.005);
    std::string clicks;
    double last = -1.0;
    for (double t = start; t < start + 2.2; t += kWindow) {
        const double high = sonette::test::ToneLevel(r.sound, 1320.0, t, t + kWindow);
        const double low = sonette::test::ToneLevel(r.sound, 880.0, t, t + kWindow);
        const char click = high > 0.01 && low < 0.5 * high  ? 'H'
                           : low > 0.01 && high < 0.5 * low ? 'L'
                                                            : 0;
        if (click && t - last > 0.2)
            clicks += click;
        if (click)
            last = t;
    }
    EXPECT_GE(clicks.size(), 3u) << clicks;
    EXPECT_EQ(clicks.substr(0, 4), std::string("HLHL").substr(0, clicks.size())) << clicks;
    EXPECT_EQ(runs.back().state, '-');
    EXPECT_GT(runs.back().Length(), 0.4) << "Keine.rb silences the scene: " << Describe(runs);
}

// --- script errors, results and mirrors -------------------------------------------------------

struct TCallCase
{
    const char* code;
    const char* result; // class of the exception, or "self" for the receiver
};

TEST_F(RubySonette, ArgumentsAreCheckedBeforeAnythingHappens)
{
    const TCallCase cases[] = {
        {"s.play(256)", "ArgumentError"},
        {"s.play(-1)", "ArgumentError"},
        {"s.play('1')", "TypeError"},
        {"s.play(nil)", "TypeError"},
        {"s.play(1, 2)", "ArgumentError"},
        {"s.set_volume(0, nil)", "TypeError"},
        {"s.set_volume(0, Float::NAN)", "ArgumentError"},
        {"s.load(0, 5, 1, 1, 0, true)", "TypeError"},
        {"s.load(0, 'x' * 256, 1, 1, 0, true)", "ArgumentError"},
        {"s.load(0, \"a\\0.wav\", 1, 1, 0, true)", "ArgumentError"},
        {"Sequencer.new(-1, 100)", "ArgumentError"},
        {"Sequencer.new(4, -5)", "ArgumentError"},
        {"Sequencer.new(4, 2**32)", "ArgumentError"},
        {"Sequencer.new(4, 'x')", "TypeError"},
        {"q.assign(0, 256)", "ArgumentError"},
        {"q.assign(0, '2')", "TypeError"},
        {"q.assign(-1, 0)", "ArgumentError"},
        {"q.assign(4096, 0)", "ArgumentError"},
        {"q.set_duration(-1)", "ArgumentError"},
        {"q.set_duration(nil)", "TypeError"},
        {"Sequencer.new(0, 100).play", "RuntimeError"},
        {"s.play(3)", "self"},
        {"s.set_balance_relative(0, 0.5)", "self"},
        {"q.assign(1, nil)", "self"},
        {"q.set_duration(0)", "self"},
    };
    std::string body = "s = SoundScape.new\nq = Sequencer.new(4, 100)\n";
    for (const TCallCase& c : cases)
        body += std::string("begin; r = (") + c.code +
                "); puts(r.equal?(s) || r.equal?(q) ? 'self' : r.inspect)\n"
                "rescue Exception => e; puts e.class.name; end\n";
    body += "p q.instance_variable_get(:@timeslice), q.instance_variable_get(:@duration)\n";
    const TResult r = Run("arguments", body, false);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line); // the device line
    for (const TCallCase& c : cases) {
        do
            std::getline(lines, line);
        while (line.rfind("Auf den Kanal", 0) == 0);
        EXPECT_EQ(line, c.result) << c.code;
    }
    std::getline(lines, line);
    EXPECT_EQ(line, "[nil, nil, nil, nil]") << "refused calls leave the slots alone";
    std::getline(lines, line);
    EXPECT_EQ(line, "0");
}

TEST_F(RubySonette, InstanceVariablesMirrorTheSequence)
{
    const TResult r = Run("mirror", R"rb(
q = Sequencer.new(3, 250)
p q.instance_variable_get(:@playing)
q.assign(5, 7).assign(0, 2).set_duration(120)
p q.instance_variable_get(:@timeslice), q.instance_variable_get(:@duration)
c = q.dup
c.assign(1, 1)
p q.instance_variable_get(:@timeslice), c.instance_variable_get(:@timeslice)
)rb",
                          false);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "nil\n[2, nil, nil, nil, nil, 7]\n120\n[2, nil, nil, nil, nil, 7]\n"
                     "[2, 1, nil, nil, nil, 7]\n");
}

// --- limits in the sound ------------------------------------------------------------------

struct TSoundCase
{
    const char* name;
    const char* change; // Ruby applied to channel 0 after the reference
    double level;       // expected level of the changed sound relative to the reference
    double balance;     // expected (right - left) / (right + left), or NAN for "don't care"
    double tone;        // frequency the changed sound has
};

class SoundLimits : public RubySonette, public ::testing::WithParamInterface<TSoundCase>
{
};

// Channel 0 plays 0.35 s at its load values as the reference, then 0.35 s after the change.
TEST_P(SoundLimits, ReachTheOutput)
{
    const TSoundCase& c = GetParam();
    const TResult r = Run(std::string("limit_") + c.name, std::string(R"rb(
s = SoundScape.new
s.load(0, "a.wav", 0.5, 1, 0, true)
sleep 0.3
s.play(0); sleep 0.35; s.stop(0)
sleep 0.25
)rb") + c.change + R"rb(
s.play(0); sleep 0.35; s.stop(0)
sleep 0.3
)rb");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.haveSound);
    const auto runs = FromFirstSound(Runs(r.sound));
    ASSERT_FALSE(runs.empty());
    ASSERT_EQ(runs[0].state, 'A') << Describe(runs);
    const auto middle = [](const TRun& run) {
        return std::pair{run.start + run.Length() / 4, run.end - run.Length() / 4};
    };
    const auto [ra, rb] = middle(runs[0]);
    const double reference = sonette::test::ToneLevel(r.sound, kToneA, ra, rb);
    if (c.level == 0.0) {
        ASSERT_EQ(runs.size(), 2u) << "nothing after the reference: " << Describe(runs);
        return;
    }
    ASSERT_EQ(runs.size(), 4u) << Describe(runs);
    const auto [ca, cb] = middle(runs[2]);
    const double level = sonette::test::ToneLevel(r.sound, c.tone, ca, cb);
    if (!std::isnan(c.level)) {
        EXPECT_NEAR(level / reference, c.level, 0.1 * c.level) << Describe(runs);
    }
    if (!std::isnan(c.balance)) {
        const double left = sonette::test::RmsLeft(r.sound, ca, cb);
        const double right = sonette::test::RmsRight(r.sound, ca, cb);
        const double pan = (right - left) / (right + left);
        if (c.balance == 0.0) {
            EXPECT_NEAR(pan, 0.0, 0.05);
        } else {
            EXPECT_GT(pan * c.balance, 0.5) << "left " << left << " right " << right;
        }
    }
}

// The reference runs at volume 0.5, balance 0 (equal in both ears).
INSTANTIATE_TEST_SUITE_P(
    Ruby, SoundLimits,
    ::testing::Values(
        TSoundCase{"VolumeHalf", "s.set_volume(0, 0.25)", 0.5, 0.0, kToneA},
        TSoundCase{"VolumeAboveOneIsOne", "s.set_volume(0, 1.5)", 2.0, 0.0, kToneA},
        TSoundCase{"VolumeBelowZeroIsSilent", "s.set_volume(0, -1)", 0.0, NAN, kToneA},
        TSoundCase{"VolumeRelativePastZero", "s.set_volume_relative(0, -2)", 0.0, NAN, kToneA},
        TSoundCase{"PitchDoubles", "s.set_pitch(0, 2)", 1.0, 0.0, 2 * kToneA},
        TSoundCase{"PitchBelowZeroStands", "s.set_pitch(0, -1)", 0.0, NAN, kToneA},
        TSoundCase{"BalanceRight", "s.set_balance(0, 1)", NAN, 1.0, kToneA},
        TSoundCase{"BalanceAboveOneIsRight", "s.set_balance(0, 3)", NAN, 1.0, kToneA},
        TSoundCase{"BalanceLeft", "s.set_balance(0, -1)", NAN, -1.0, kToneA},
        TSoundCase{"BalanceRelativePastLeft",
                   "s.set_balance(0, -0.5); s.set_balance_relative(0, -2)", NAN, -1.0, kToneA}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
