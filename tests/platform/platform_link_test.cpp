#include "platform/platform_link.h"
#include "tools/platform_sim/platform_simulator.h"
#include "tools/platform_sim/sim_serial_device.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace ostiv;
using sim::SimOptions;
using sim::TPlatformSimulator;

namespace {

using SimDevice = sim::TSimulatedSerialDevice;

struct LinkFixture
{
    explicit LinkFixture(SimOptions opt = {}, std::vector<std::string> ports = {"sim"})
    {
        auto dev = std::make_unique<SimDevice>(std::move(opt));
        device = dev.get();
        link = std::make_unique<TPlatformLink>(std::move(dev), [ports] { return ports; });
        link->SetEventPump([this] {
            device->now += 50;
            ++polls;
            link->Poll();
        });
    }
    SimDevice* device;
    std::unique_ptr<TPlatformLink> link;
    int polls = 0;
};

} // namespace

TEST(PlatformLink, ModeCodes)
{
    const std::pair<int, const char*> table[] = {
        {100, "1"}, {80, "2"}, {70, "3"}, {60, "4"}, {50, "5"},  {40, "6"},
        {30, "7"},  {25, "8"}, {20, "9"}, {10, "A"}, {5, "B"},   {2, "C"},
        {1, "D"},   {0, "0"},  {15, "0"}, {-1, "0"}, {1000, "0"}};
    for (const auto& [ms, code] : table)
        EXPECT_EQ(TPlatformLink::ModeCode(ms), code) << ms;
}

TEST(PlatformLink, MeasuringModeAcknowledgedAndStreaming)
{
    LinkFixture f;
    ASSERT_TRUE(f.link->OpenPlatform("sim"));
    EXPECT_TRUE(f.link->SetMeasuringMode(10));
    EXPECT_TRUE(f.link->Streaming());
    EXPECT_EQ(f.link->Resolution, 10);
    EXPECT_EQ(f.device->written, std::string("\x80"
                                             "A9\r"));

    for (int i = 0; i < 4; ++i) {
        f.device->now += 50;
        f.link->Poll();
    }
    ASSERT_GE(f.link->FrameCount(), 15);
    PlatformSample newest, older;
    f.link->GetSample(0, newest);
    f.link->GetSample(1, older);
    EXPECT_EQ(newest.Timestamp - older.Timestamp, 10);

    // An unknown interval stops the platform.
    EXPECT_TRUE(f.link->SetMeasuringMode(15));
    EXPECT_FALSE(f.link->Streaming());
    EXPECT_EQ(f.link->Resolution, 0);
}

TEST(PlatformLink, SilentPlatformGivesUpAfterThreePolls)
{
    SimOptions opt;
    opt.silent = true;
    LinkFixture f(opt);
    ASSERT_TRUE(f.link->OpenPlatform("sim"));
    EXPECT_FALSE(f.link->SetMeasuringMode(20));
    EXPECT_EQ(f.polls, 3);
    EXPECT_FALSE(f.link->Streaming());
    EXPECT_EQ(f.link->Resolution, 20); // taken whether or not the platform acknowledged

    std::array<uint8_t, 64> image{};
    std::string id;
    f.polls = 0;
    EXPECT_FALSE(f.link->ReadEeprom(image, id));
    EXPECT_EQ(f.polls, 500);
}

TEST(PlatformLink, WithoutPortNothingIsSent)
{
    LinkFixture f;
    EXPECT_FALSE(f.link->SetMeasuringMode(20));
    EXPECT_EQ(f.polls, 0);
    std::array<uint8_t, 64> image{};
    std::string id;
    EXPECT_FALSE(f.link->ReadEeprom(image, id));
    f.link->SetTrigger(true);
    EXPECT_TRUE(f.device->written.empty());
}

TEST(PlatformLink, EepromIsRefusedWhileStreaming)
{
    LinkFixture f;
    ASSERT_TRUE(f.link->OpenPlatform("sim"));
    ASSERT_TRUE(f.link->SetMeasuringMode(20));
    f.device->written.clear();
    std::array<uint8_t, 64> image{};
    std::string id;
    EXPECT_FALSE(f.link->ReadEeprom(image, id));
    EXPECT_TRUE(f.device->written.empty());
}

TEST(PlatformLink, TestPortReadsTypeSerialAndOffsets)
{
    struct Case
    {
        int type;
        std::array<int, 4> offsets;
        std::array<int32_t, 4> applied;
    };
    const Case cases[] = {
        {1, {5, 0, 7, 9}, {5, 0, 7, 9}},
        {1, {5, 3, 7, 9}, {0, 0, 0, 0}}, // all four set: none applies
        {2, {5, 0, 7, 9}, {0, 0, 0, 0}}, // only type 1 has offsets
        {1, {0x3FFF, 0, 0, 1}, {0x3FFF, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SimOptions opt;
        opt.deviceType = c.type;
        opt.channelOffsets = c.offsets;
        opt.serialNumber = 0xC0FFEE01;
        opt.id = "ABCD";
        LinkFixture f(opt);
        ASSERT_TRUE(f.link->TestPort("sim"));
        EXPECT_FALSE(f.link->PortOpen()); // the test leaves the port closed
        EXPECT_EQ(f.link->DeviceType(), c.type);
        EXPECT_EQ(f.link->SerialNumber(), 0xC0FFEE01u);
        EXPECT_EQ(f.link->PlatformId(), "ABCD");
        EXPECT_EQ(f.link->ChannelOffsets(), c.applied) << c.offsets[0] << "," << c.offsets[1];
    }
}

TEST(PlatformLink, ChannelOffsetsReachTheSamples)
{
    SimOptions opt;
    opt.channelOffsets = {5, 0, 7, 9};
    opt.emptyMs = 1'000'000;
    LinkFixture f(opt);
    ASSERT_TRUE(f.link->TestPort("sim"));
    ASSERT_TRUE(f.link->OpenPlatform("sim"));
    ASSERT_TRUE(f.link->SetMeasuringMode(20));
    f.device->now += 100;
    f.link->Poll();
    PlatformSample s;
    f.link->GetSample(0, s);
    // The simulator sends counts minus the offsets: the link restores the empty-plate counts.
    EXPECT_NEAR(s.Sensor_lo, opt.zeroCounts[0], 1);
    EXPECT_NEAR(s.Sensor_ro, opt.zeroCounts[1], 1);
    EXPECT_NEAR(s.Sensor_lu, opt.zeroCounts[2], 1);
    EXPECT_NEAR(s.Sensor_ru, opt.zeroCounts[3], 1);
}

TEST(PlatformLink, SearchFallsBackTo115200)
{
    SimOptions opt;
    opt.only115200 = true;
    LinkFixture f(opt, {"nothing", "sim"});
    EXPECT_EQ(f.link->SearchPlatform(), 2);
    EXPECT_EQ(f.link->BaudRate, 115200);
    EXPECT_TRUE(f.link->PortOpen());
    EXPECT_FALSE(f.link->Streaming());
    // Search ends with stop and trigger on.
    EXPECT_NE(f.device->written.find("\x90"
                                     "1\r"),
              std::string::npos);
}

TEST(PlatformLink, SearchWithoutPlatform)
{
    SimOptions opt;
    opt.silent = true;
    LinkFixture f(opt);
    EXPECT_EQ(f.link->SearchPlatform(), -1);
    EXPECT_FALSE(f.link->PortOpen());
}

TEST(PlatformLink, RingKeepsTheNewest512)
{
    LinkFixture f;
    ASSERT_TRUE(f.link->OpenPlatform("sim"));
    ASSERT_TRUE(f.link->SetMeasuringMode(5));
    for (int i = 0; i < 6; ++i) { // 600 frames at 5 ms, several read blocks per step
        f.device->now += 500;
        while (f.link->Poll() > 0) {
        }
    }
    ASSERT_GT(f.link->FrameCount(), 512);
    PlatformSample newest, oldest;
    f.link->GetSample(0, newest);
    f.link->GetSample(511, oldest);
    EXPECT_EQ(newest.Timestamp - oldest.Timestamp, 511 * 5);
    f.link->GetSample(512, oldest); // wrapped: the newest again
    EXPECT_EQ(oldest.Timestamp, newest.Timestamp);
}

TEST(PlatformLink, HeldKeyRepeatsAfter300ms)
{
    LinkFixture f;
    uint32_t tick = 1000;
    f.link->SetTickSource([&tick] { return tick; });
    ASSERT_TRUE(f.link->OpenPlatform("sim"));
    f.device->Inject(TPlatformSimulator::KeyMessage(2));
    f.link->Poll();
    EXPECT_EQ(f.link->PollKeys(), 1); // the press itself
    EXPECT_EQ(f.link->NextKey(), 2);
    const std::pair<uint32_t, int> steps[] = {
        {1100, 0}, {1300, 0}, {1301, 1}, {1500, 0}, {1602, 1}};
    for (const auto& [t, expected] : steps) {
        tick = t;
        EXPECT_EQ(f.link->PollKeys(), expected) << t;
        while (f.link->NextKey() != 0) {
        }
    }
    f.device->Inject(TPlatformSimulator::KeyMessage(0));
    f.link->Poll();
    tick = 3000;
    EXPECT_EQ(f.link->PollKeys(), 0);

    f.device->Inject(TPlatformSimulator::KeyMessage(4));
    f.link->Poll();
    f.link->ClearKeys();
    EXPECT_EQ(f.link->PollKeys(), 0);
    EXPECT_EQ(f.link->CurrentKey(), 0);
}

TEST(PlatformLink, PortNamesFromTheEnumeration)
{
    std::vector<std::string> many;
    for (int i = 0; i < 120; ++i)
        many.push_back("/dev/ttyUSB" + std::to_string(i));
    int listed = 0;
    TSerialPort port(nullptr, [&] {
        ++listed;
        return many;
    });
    EXPECT_EQ(port.EnumeratePorts(), 99);
    EXPECT_EQ(port.PortName(1), "/dev/ttyUSB0");
    EXPECT_EQ(port.PortName(99), "/dev/ttyUSB98");
    EXPECT_EQ(port.PortName(0), "");
    EXPECT_EQ(port.PortName(100), "");

    // An empty list enumerates again on every request.
    many.clear();
    EXPECT_EQ(port.EnumeratePorts(), 0);
    listed = 0;
    EXPECT_EQ(port.PortName(1), "");
    EXPECT_EQ(port.PortName(1), "");
    EXPECT_EQ(listed, 2);
}

TEST(PlatformLink, SerialPortListFromEnvironment)
{
    ::setenv("OSTIV_SERIAL_PORTS", "/dev/a::/dev/b:", 1);
    EXPECT_EQ(ListSerialPorts(), (std::vector<std::string>{"/dev/a", "/dev/b"}));
    ::unsetenv("OSTIV_SERIAL_PORTS");
}

namespace {

// A data frame as the platform sends it: counter, then channels 1..4.
std::string Frame(int counter)
{
    char text[32];
    std::snprintf(text, sizeof text, "\x90%02X%03X%03X%03X%03X\r", counter % 200, 0xE00, 0xE10,
                  0xE20, 0xE30);
    return text;
}

} // namespace

// Frames that never became samples show as gaps in the frame counter: counted, never invented.
TEST(PlatformLink, LostFramesAreCountedFromTheCounter)
{
    LinkFixture f;
    ASSERT_TRUE(f.link->OpenPlatform("sim"));
    f.device->silent = true;                   // only the frames the test writes
    ASSERT_TRUE(f.link->SetMeasuringMode(10)); // 2 counter steps per frame
    f.device->Inject(Frame(0) + Frame(2) + Frame(4));
    f.link->Poll();
    EXPECT_EQ(f.link->FrameCount(), 3);
    EXPECT_EQ(f.link->LostFrames(), 0);

    // Nine frames missing between 4 and 24.
    f.device->Inject(Frame(24));
    f.link->Poll();
    EXPECT_EQ(f.link->LostFrames(), 9);

    // A stream of 0xFF breaks frames on the line: each broken one is lost, none is made up.
    std::string line;
    for (int c = 26; c < 26 + 2 * 40; c += 2) {
        std::string frame = Frame(c);
        if (c % 4 == 2)
            frame.insert(6, std::string(30, '\xFF'));
        line += frame;
    }
    f.device->Inject(line);
    for (int i = 0; i < 5; ++i)
        f.link->Poll();
    EXPECT_EQ(f.link->FrameCount(), 4 + 20);
    EXPECT_EQ(f.link->LostFrames(), 9 + 20);

    // A new stream starts its time stamps again: no gap across the restart.
    ASSERT_TRUE(f.link->SetMeasuringMode(10));
    f.device->Inject(Frame(150) + Frame(152));
    f.link->Poll();
    EXPECT_EQ(f.link->LostFrames(), 9 + 20);
}
