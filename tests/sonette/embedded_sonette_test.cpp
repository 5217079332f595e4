// sonette.so inside the station's embedded interpreter, started the way the station starts it,
// from the run folder: "require 'sonette'" must find the extension there, scenes must run, and
// errors of the extension must come back as the host's script errors.

#include "script/ruby_host.h"
#include "store/ostiv_error.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace ostiv;

// The interpreter is never finalised, so its heap is still allocated at exit, in pages the leak
// checker does not search for references. sonette's own allocations are not suppressed.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libruby-3.1.so\n";
}

namespace {

class EmbeddedSonette : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(::chdir(OSTIV_RUN_DIR), 0);
        RubyStart("Ostiv");
    }
};

TEST_F(EmbeddedSonette, RequireFindsTheExtensionInTheRunFolder)
{
    EXPECT_TRUE(RTEST(RubyEval("require 'sonette'")));
    EXPECT_TRUE(RTEST(RubyEval("SoundScape.instance_method(:set_balance_relative).arity == 2")));
    EXPECT_TRUE(RTEST(RubyEval("Sequencer.instance_method(:assign).arity == 2")));
}

TEST_F(EmbeddedSonette, ShippedScenesRunAndStop)
{
    RubyEval("require 'sonette'");
    EXPECT_NO_THROW(RubyEval("load 'Daten/soundscapes/Metronom.rb'"));
    EXPECT_TRUE(RTEST(RubyEval("$sequencer.instance_variable_get(:@playing) == true")));
    RubyEval("sleep 0.2");
    EXPECT_NO_THROW(RubyEval("load 'Daten/soundscapes/Keine.rb'"));
    EXPECT_TRUE(RTEST(RubyEval("$sequencer.nil? && $soundscape.nil?")));
}

TEST_F(EmbeddedSonette, RefusalsArriveAsScriptErrors)
{
    RubyEval("require 'sonette'");
    try {
        RubyEval("SoundScape.new.play(300)");
        FAIL() << "channel 300 was accepted";
    } catch (const TOstivError& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Fehler ", 0), 0u) << text;
        EXPECT_NE(text.find("Kanal 300 liegt nicht zwischen 0 und 255."), std::string::npos)
            << text;
    }
    EXPECT_TRUE(RTEST(RubyEval("begin; Sequencer.new(0, 10).play; false; rescue RuntimeError => e; "
                               "e.message == 'Der Sequenzer hat keine Zeitfenster.'; end")));
    EXPECT_EQ(FixToInt(RubyEval("1")), 1) << "the interpreter goes on";
}

// A scene may drop its sequencer while it plays; the collector frees the Ruby object, the
// thread keeps its own reference and goes on until the process ends.
TEST_F(EmbeddedSonette, PlayingSequencerOutlivesItsRubyObject)
{
    RubyEval("require 'sonette'");
    RubyEval("s = SoundScape.new; s.load(0, 'Daten/soundscapes/Metronom/takt_hoch.wav', 1, 1, "
             "0, false)");
    RubyEval("3.times { Sequencer.new(2, 5).assign(0, 0).assign(1, 0).play }");
    for (int i = 0; i < 20; ++i)
        RubyEval("Array.new(10000) { |k| k.to_s }; GC.start; sleep 0.01");
    EXPECT_EQ(FixToInt(RubyEval("ObjectSpace.each_object(Sequencer).count")), 0);
    EXPECT_EQ(FixToInt(RubyEval("1 + 1")), 2);
}

} // namespace
