// ostiv-platform-check: a technician's check of the platform. Finds it the way the programs
// do, prints port, baud rate, device type and serial number, then a number of samples.

#include "platform/platform_link.h"
#include "store/command_line.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

using namespace ostiv;

namespace {

void Usage()
{
    std::cerr << "Aufruf: ostiv-platform-check [--interval MS] [--frames N] [--zero lo,ro,lu,ru]\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto answered = ostiv::AnswerStandardOption(argc, argv, "ostiv-platform-check", ""))
        return *answered;
    int interval = 20;
    int frames = 50;
    bool haveZero = false;
    std::array<int32_t, 4> zero{};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        try {
            if (a == "--interval" && hasValue) {
                interval = std::stoi(argv[++i]);
            } else if (a == "--frames" && hasValue) {
                frames = std::stoi(argv[++i]);
            } else if (a == "--zero" && hasValue) {
                std::istringstream in(argv[++i]);
                char s1 = 0, s2 = 0, s3 = 0;
                if (!(in >> zero[0] >> s1 >> zero[1] >> s2 >> zero[2] >> s3 >> zero[3]) ||
                    s1 != ',' || s2 != ',' || s3 != ',')
                    throw std::invalid_argument("zero");
                haveZero = true;
            } else if (a == "--help" || a == "-h") {
                Usage();
                return 0;
            } else {
                throw std::invalid_argument(a);
            }
        } catch (const std::exception&) {
            std::cerr << "Ungültiges Argument: " << a << "\n";
            Usage();
            return 2;
        }
    }
    if (frames < 0 || TPlatformLink::ModeCode(interval) == "0") {
        std::cerr << "Ungültiges Messintervall oder ungültige Anzahl.\n";
        return 2;
    }

    TPlatformLink& link = Link();
    const int found = link.SearchPlatform();
    if (found < 0) {
        std::cerr << "Es wurde kein Ostiv gefunden.\n";
        return 1;
    }
    std::printf("port %s baud %d type %d serial %u\n", link.PortName(found).c_str(), link.BaudRate,
                link.DeviceType(), link.SerialNumber());
    std::fflush(stdout);
    if (haveZero) {
        link.ZeroValues = zero;
        link.ZeroValuesValid = true;
    }

    int status = 0;
    if (frames > 0) {
        if (!link.SetMeasuringMode(interval)) {
            std::cerr << "Die Plattform hat den Messmodus nicht bestätigt.\n";
            status = 1;
        } else {
            using Clock = std::chrono::steady_clock;
            // Generous: the line may need a few intervals before the first frame arrives.
            const auto deadline =
                Clock::now() + std::chrono::milliseconds(2000 + 4 * interval * frames);
            int printed = 0;
            int32_t seen = link.FrameCount();
            // Columns named as the raw files name them; the counts include the channel offsets.
            std::printf("t_ms;Sensor_lo;Sensor_ro;Sensor_lu;Sensor_ru;x_mm;y_mm;r_mm;"
                        "richtung_grad\n");
            while (printed < frames && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                link.Poll();
                const int32_t fresh = link.FrameCount() - seen;
                seen = link.FrameCount();
                for (int age = std::min(fresh, TPlatformLink::kRingSize) - 1;
                     age >= 0 && printed < frames; --age) {
                    PlatformSample s;
                    link.GetSample(age, s);
                    std::printf("%d;%d;%d;%d;%d;%.4f;%.4f;%.4f;%.4f\n", s.Timestamp, s.Sensor_lo,
                                s.Sensor_ro, s.Sensor_lu, s.Sensor_ru, s.X_mm, s.Y_mm, s.R_mm,
                                s.Direction);
                    ++printed;
                }
            }
            if (printed < frames) {
                std::cerr << "Die Plattform sendet keine Daten.\n";
                status = 1;
            }
        }
    }
    link.StopMeasuring();
    link.ClosePlatform();
    return status;
}
