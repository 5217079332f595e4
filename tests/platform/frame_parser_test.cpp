#include "platform/frame_parser.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace ostiv;

namespace {

// A data frame: counter, then channels 1..4 (lu, ru, ro, lo) as three hex digits each.
std::string DataFrame(int counter, const char* lu = "7D0", const char* ru = "834",
                      const char* ro = "898", const char* lo = "960")
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x90%02X%s%s%s%s\r", counter, lu, ru, ro, lo);
    return buf;
}

struct Fed
{
    std::vector<PlatformSample> frames;
};

Fed Feed(TFrameParser& p, const std::string& bytes)
{
    Fed out;
    for (const char c : bytes) {
        if (p.Feed(static_cast<uint8_t>(c)))
            out.frames.push_back(p.Frame());
    }
    return out;
}

} // namespace

TEST(FrameParser, CompleteFrameFillsCountsInChannelOrder)
{
    TFrameParser p;
    const Fed fed = Feed(p, DataFrame(0x10));
    ASSERT_EQ(fed.frames.size(), 1u);
    const PlatformSample& s = fed.frames[0];
    EXPECT_EQ(s.Sensor_lu, 0x7D0);
    EXPECT_EQ(s.Sensor_ru, 0x834);
    EXPECT_EQ(s.Sensor_ro, 0x898);
    EXPECT_EQ(s.Sensor_lo, 0x960);
    EXPECT_EQ(s.Timestamp, 0); // first frame of a stream
    EXPECT_EQ(p.State(), TFrameParser::TState::Idle);
}

TEST(FrameParser, LowerCaseHexIsAccepted)
{
    TFrameParser p;
    const Fed fed = Feed(p, DataFrame(1, "7d0", "abc", "fff", "001"));
    ASSERT_EQ(fed.frames.size(), 1u);
    EXPECT_EQ(fed.frames[0].Sensor_ru, 0xABC);
    EXPECT_EQ(fed.frames[0].Sensor_lo, 1);
}

TEST(FrameParser, TimeStampsFollowTheFiveMillisecondCounter)
{
    struct Case
    {
        std::vector<int> counters;
        int lastTimestamp;
    };
    const Case cases[] = {
        {{10, 12, 14}, 20},                   // 2 steps each
        {{198, 2}, 20},                       // wraps at 200: 4 steps
        {{50, 50}, 1000},                     // repeated value counts a full second
        {{0, 199}, 995},    {{100, 99}, 995}, // going back is a wrap, not a negative step
    };
    for (const Case& c : cases) {
        TFrameParser p;
        std::string bytes;
        for (int v : c.counters)
            bytes += DataFrame(v);
        const Fed fed = Feed(p, bytes);
        ASSERT_EQ(fed.frames.size(), c.counters.size());
        EXPECT_EQ(fed.frames.front().Timestamp, 0);
        EXPECT_EQ(fed.frames.back().Timestamp, c.lastTimestamp) << c.counters.front();
    }
}

TEST(FrameParser, BrokenFramesNeverYieldASample)
{
    // Broken frames carry counts the good ones do not, so a mix-up would show.
    const std::string good = DataFrame(4);
    struct Case
    {
        const char* what;
        std::string bytes;
        size_t goodFramesKept; // of the two good frames that follow
    };
    const Case cases[] = {
        {"zero count", DataFrame(2, "000", "111", "111", "111"), 2},
        {"not a hex digit", DataFrame(2, "111", "11G", "111", "111"), 2},
        {"no CR at the end", DataFrame(2, "111", "111", "111", "111").substr(0, 15) + "X", 2},
        {"counter not hexadecimal",
         "\x90"
         "G1" +
             DataFrame(2, "111", "111", "111", "111").substr(3),
         2},
        {"message starts without content", std::string("\x90\x90\x90"), 2},
        {"counter beyond its wrap",
         "\x90"
         "C8" +
             DataFrame(2, "111", "111", "111", "111").substr(3),
         2},
        // Inside a frame every byte is taken as a digit, so the next frame start is swallowed
        // too: the parser is back in step at the frame after.
        {"broken off", DataFrame(2, "111", "111", "111", "111").substr(0, 9), 1},
    };
    for (const Case& c : cases) {
        TFrameParser p;
        const Fed fed = Feed(p, c.bytes + good + good);
        EXPECT_EQ(fed.frames.size(), c.goodFramesKept) << c.what;
        for (const PlatformSample& s : fed.frames) {
            EXPECT_EQ(s.Sensor_lu, 0x7D0) << c.what;
            EXPECT_EQ(s.Sensor_ru, 0x834) << c.what;
            EXPECT_EQ(s.Sensor_ro, 0x898) << c.what;
            EXPECT_EQ(s.Sensor_lo, 0x960) << c.what;
        }
    }
}

TEST(FrameParser, BytesOutsideMessagesAreIgnored)
{
    TFrameParser p;
    const Fed fed =
        Feed(p, std::string("\x00\x0d\x41\x7f\xff", 5) + DataFrame(1) + "junk\r" + DataFrame(3));
    ASSERT_EQ(fed.frames.size(), 2u);
    EXPECT_EQ(fed.frames[1].Timestamp, 10);
}

TEST(FrameParser, AnswersSetTheirFlags)
{
    TFrameParser p;
    Feed(p, "\x80\r");
    EXPECT_TRUE(p.ModeAcknowledged);
    Feed(p, "\x80X");
    EXPECT_FALSE(p.ModeAcknowledged);
    Feed(p, "\xF0\r");
    EXPECT_TRUE(p.F0Acknowledged);
}

TEST(FrameParser, KeyMessages)
{
    struct Case
    {
        uint8_t keyByte;
        uint8_t second;
        uint8_t last;
        int queued; // 0: nothing queued
        int current;
    };
    const Case cases[] = {
        {0x60, 0x40, 0x0D, 1, 1}, {0x50, 0x40, 0x0D, 2, 2}, {0x48, 0x40, 0x0D, 3, 3},
        {0x44, 0x40, 0x0D, 4, 4}, {0x40, 0x40, 0x0D, 0, 0}, // no key bit: released
        {0x4C, 0x40, 0x0D, 0, 0},                           // two key bits: released
        {0x50, 0x40, 0x0A, 0, 2},                           // no CR: held, not queued
    };
    for (const Case& c : cases) {
        TFrameParser p;
        p.CurrentKey = 4;
        const std::string msg = {'\xA0', char(c.keyByte), char(c.second), char(c.last)};
        Feed(p, msg);
        EXPECT_EQ(p.Keys.Pop(), c.queued) << int(c.keyByte);
        EXPECT_EQ(p.CurrentKey, c.current) << int(c.keyByte);
    }
    TFrameParser p; // a second byte without 01 in its top bits ends the message
    Feed(p, "\xA0\x50\x80\r");
    EXPECT_EQ(p.Keys.Count(), 0);
}

TEST(FrameParser, KeyQueueHoldsSixteen)
{
    TKeyQueue q;
    for (int i = 0; i < 20; ++i)
        q.Push(1 + i % 4);
    EXPECT_EQ(q.Count(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(q.Pop(), 1 + i % 4);
    EXPECT_EQ(q.Pop(), 0);
}

namespace {

std::string EepromReply(const std::string& digits, bool cr = true)
{
    return std::string("\xE0") + "ID01" + digits + (cr ? "\r" : "");
}

std::string Digits(int count)
{
    std::string d;
    for (int i = 0; i < count; ++i)
        d.push_back("0123456789ABCDEF"[i % 16]);
    return d;
}

} // namespace

TEST(FrameParser, EepromReplyFillsTheImage)
{
    TFrameParser p;
    Feed(p, EepromReply(Digits(128)));
    EXPECT_TRUE(p.EepromComplete);
    EXPECT_EQ(p.PlatformId, "ID01");
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(p.Eeprom[i], (i % 8) * 0x22 + 0x01) << i;
}

TEST(FrameParser, EepromExtraDigitShiftsTheImage)
{
    TFrameParser p;
    Feed(p, EepromReply(Digits(128) + "7"));
    ASSERT_TRUE(p.EepromComplete);
    EXPECT_EQ(p.Eeprom[0], 0x12);
    EXPECT_EQ(p.Eeprom[62], 0xDE);
    EXPECT_EQ(p.Eeprom[63], 0xF7);
}

TEST(FrameParser, EarlyCrCompletesAndKeepsTheRest)
{
    TFrameParser p;
    p.Eeprom.fill(0xAA);
    Feed(p, EepromReply("0123456789"));
    EXPECT_TRUE(p.EepromComplete);
    EXPECT_EQ(p.Eeprom[0], 0x01);
    EXPECT_EQ(p.Eeprom[4], 0x89);
    EXPECT_EQ(p.Eeprom[5], 0xAA);
    EXPECT_EQ(p.Eeprom[63], 0xAA);
}

TEST(FrameParser, EepromWithBadDigitIsAbandoned)
{
    TFrameParser p;
    Feed(p, EepromReply("01Z3" + Digits(124)));
    EXPECT_FALSE(p.EepromComplete);
    EXPECT_EQ(p.Eeprom[0], 0x01);
    EXPECT_EQ(p.Eeprom[1], 0x00);
    EXPECT_EQ(p.State(), TFrameParser::TState::Idle);
}
