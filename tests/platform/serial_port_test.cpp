#include "platform/platform_link.h"
#include "platform/serial_port.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait_for.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>

using namespace ostiv;

namespace {

// A pseudo-terminal pair: the test plays the platform on the master side.
struct PtyPair
{
    PtyPair()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = ::ptsname(master);
    }
    ~PtyPair() { CloseMaster(); }
    void CloseMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void Send(const std::string& bytes)
    {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::string Receive()
    {
        std::string got;
        char buf[256];
        for (int i = 0; i < 50; ++i) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
            else if (!got.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    }
    int master = -1;
    std::string slave;
};

// Bytes written to a pty take a moment to reach the other side.
int FillAfterArrival(TSerialPort& port)
{
    int n = 0;
    ostiv::test::WaitFor([&] { return (n = port.FillReceiveBuffer()) > 0; },
                         std::chrono::seconds(5), std::chrono::milliseconds(2));
    return n;
}

} // namespace

TEST(SerialPort, ReadsAndWritesOverAPseudoTerminal)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slave.empty());
    TSerialPort port;
    ASSERT_TRUE(port.OpenPort(pty.slave, 19200));

    pty.Send("abc");
    EXPECT_EQ(FillAfterArrival(port), 3);
    pty.Send("de");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Bytes still buffered: their count, and nothing new is read.
    EXPECT_EQ(port.FillReceiveBuffer(), 3);
    std::string taken;
    for (int i = 0; i < 3; ++i)
        taken.push_back(static_cast<char>(port.ReadByte()));
    EXPECT_EQ(taken, "abc");
    EXPECT_EQ(port.ReadByte(), 0); // empty ring
    EXPECT_EQ(port.FillReceiveBuffer(), 2);

    port.WriteText("\x80"
                   "09\r");
    EXPECT_EQ(pty.Receive(), "\x80"
                             "09\r");
    port.WriteByte(0xE0);
    EXPECT_EQ(pty.Receive(), "\xE0");

    // The device going away looks like an empty port.
    port.ClearReceiveBuffer();
    pty.CloseMaster();
    EXPECT_EQ(port.FillReceiveBuffer(), 0);
    EXPECT_EQ(port.ReadByte(), 0);
    port.WriteText("x"); // ignored, no crash
    port.ClosePort();
    EXPECT_FALSE(port.IsOpen());
}

TEST(SerialPort, OpenFailures)
{
    TSerialPort port;
    EXPECT_FALSE(port.OpenPort("/dev/does-not-exist", 19200));
    EXPECT_FALSE(port.OpenPort("/dev/null", 19200)); // not a terminal
    PtyPair pty;
    EXPECT_FALSE(port.OpenPort(pty.slave, 12345)); // no such line speed
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.FillReceiveBuffer(), 0);
}

TEST(PlatformSearch, AgainstTheSimulator)
{
    struct Case
    {
        std::vector<std::string> args;
        int found;
        int baud;
    };
    const Case cases[] = {
        {{"--serial", "31337", "--type", "3"}, 1, 19200},
        {{"--only-115200"}, 1, 115200},
        {{"--silent"}, -1, 115200},
    };
    for (const Case& c : cases) {
        SimProcess sim(c.args);
        ASSERT_FALSE(sim.Port().empty());
        TPlatformLink link(nullptr, [&] { return std::vector<std::string>{sim.Port()}; });
        EXPECT_EQ(link.SearchPlatform(), c.found) << c.args[0];
        EXPECT_EQ(link.BaudRate, c.baud) << c.args[0];
        if (c.found < 0)
            continue;
        if (c.args[0] == "--serial") {
            EXPECT_EQ(link.SerialNumber(), 31337u);
            EXPECT_EQ(link.DeviceType(), 3);
        }
        // Streaming over the real line: frames arrive in order, 10 ms apart.
        ASSERT_TRUE(link.SetMeasuringMode(10));
        ostiv::test::WaitFor(
            [&] {
                link.Poll();
                return link.FrameCount() >= 30;
            },
            std::chrono::seconds(5));
        ASSERT_GE(link.FrameCount(), 30);
        PlatformSample a, b;
        link.GetSample(1, a);
        link.GetSample(0, b);
        EXPECT_EQ(b.Timestamp - a.Timestamp, 10);
        link.StopMeasuring();
        link.ClosePlatform();
    }
}

TEST(PlatformSearch, KeysFromTheSimulator)
{
    SimProcess sim({});
    TPlatformLink link(nullptr, [&] { return std::vector<std::string>{sim.Port()}; });
    ASSERT_EQ(link.SearchPlatform(), 1);
    sim.Send("tap 3");
    int key = 0;
    ostiv::test::WaitFor(
        [&] {
            link.Poll();
            if (link.PollKeys() > 0)
                key = link.NextKey();
            return key != 0;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(5));
    EXPECT_EQ(key, 3);
}

TEST(PlatformSearch, GarbledLineNeverYieldsABrokenSample)
{
    SimProcess sim({"--garble", "0.3", "--empty-ms", "0", "--weight", "80"});
    TPlatformLink link(nullptr, [&] { return std::vector<std::string>{sim.Port()}; });
    ASSERT_EQ(link.SearchPlatform(), 1);
    ASSERT_TRUE(link.SetMeasuringMode(5));
    int32_t seen = link.FrameCount();
    int checked = 0;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        link.Poll();
        const int fresh = link.FrameCount() - seen;
        seen = link.FrameCount();
        for (int age = 0; age < fresh; ++age) {
            PlatformSample s;
            link.GetSample(age, s);
            // An 80 kg person loads each sensor by hundreds of counts; a broken frame would
            // show a count of 0 or a made-up one far from the empty-plate counts.
            for (int count : {s.Sensor_lo, s.Sensor_ro, s.Sensor_lu, s.Sensor_ru}) {
                EXPECT_GT(count, 2000);
                EXPECT_LT(count, 3900);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
}
