// ostiv-platform-sim: a force platform on a pseudo-terminal, for the demo, the tests and for
// trying the programs without hardware. Prints the port path as its first output line.

#include "store/command_line.h"
#include "tools/platform_sim/platform_simulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace ostiv::sim;

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Usage()
{
    std::cerr
        << "Aufruf: ostiv-platform-sim [Optionen]\n"
           "  --type N            Gerätetyp 0..3 (Vorgabe 1)\n"
           "  --serial N          Seriennummer (Vorgabe 4711)\n"
           "  --offsets a,b,c,d   Kanal-Offsets der Kanäle 1..4 im EEPROM\n"
           "  --weight KG         Körpergewicht (Vorgabe 75)\n"
           "  --zero lo,ro,lu,ru  Zählwerte der leeren Platte\n"
           "  --empty-ms MS       so lange bleibt die Platte nach dem ersten Start leer (6000)\n"
           "  --cop DATEI         Verlauf t_ms;x_mm;y_mm abspielen (mehrfach: nacheinander)\n"
           "  --lean R,W[,B,H,A,Z] Neigung: Richtung in Grad im Uhrzeigersinn ab vorn, Weite in\n"
           "                      mm, Beginn, Hinweg, Halten, Rückweg in ms ab dem Aufsteigen\n"
           "                      (Vorgaben 0, 1000, 2000, 1000; mehrfach möglich)\n"
           "  --eight-leans W,B,P,H,A,Z  acht Neigungen vorn, vorn rechts, ... je 45 Grad,\n"
           "                      Weite W mm, die erste bei B ms, dann alle P ms, Hinweg H,\n"
           "                      Halten A, Rückweg Z ms\n"
           "  --no-loop           am Ende des Verlaufs stehen bleiben statt wiederholen\n"
           "  --silent            nie antworten\n"
           "  --only-115200       nur bei 115200 Baud antworten\n"
           "  --garble ANTEIL     Anteil 0..1 der Datenrahmen verfälschen\n"
           "  --seed N            Startwert des Zufallsgenerators\n"
           "  --silent-after MS   nach MS ms (ab Programmstart) keine Daten mehr senden\n"
           "  --pause AB,DAUER    ab AB ms für DAUER ms keine Daten senden (der Zähler läuft)\n"
           "  --hangup-after MS   nach MS ms die Leitung auflegen\n"
           "Befehle auf der Standardeingabe: key N, release, tap N, on, off, quit,\n"
           "  silent (verstummen), resume (wieder senden), pause MS, hangup, garbage N,\n"
           "  lean R,W[,B,H,A,Z] (Neigung ab jetzt, Beginn B ms nach dem Befehl)\n";
}

bool ParseFour(const std::string& text, std::array<int, 4>& out)
{
    std::istringstream in(text);
    char sep = 0;
    return static_cast<bool>(in >> out[0] >> sep >> out[1] >> sep >> out[2] >> sep >> out[3]);
}

int BaudOf(int master)
{
    termios tio{};
    // On Linux the master reports the settings the host made on its side of the line.
    if (tcgetattr(master, &tio) != 0)
        return 0;
    switch (cfgetospeed(&tio)) {
    case B19200:
        return 19200;
    case B115200:
        return 115200;
    case B9600:
        return 9600;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    default:
        return 0;
    }
}

void WriteAll(int fd, const std::string& bytes)
{
    // The host may not be reading: drop what does not fit rather than stall the clock.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto answered = ostiv::AnswerStandardOption(argc, argv, "ostiv-platform-sim", ""))
        return *answered;
    SimOptions opt;
    std::vector<std::string> courses;
    // Faults of the line, on the simulator's clock from its start (ms); -1 = never.
    int64_t silentAfter = -1, pauseAt = -1, pauseMs = 0, hangupAfter = -1;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc)
                    throw std::runtime_error("Zu " + a + " fehlt der Wert.");
                return argv[++i];
            };
            if (a == "--type")
                opt.deviceType = std::stoi(value());
            else if (a == "--serial")
                opt.serialNumber = static_cast<uint32_t>(std::stoul(value()));
            else if (a == "--offsets") {
                if (!ParseFour(value(), opt.channelOffsets))
                    throw std::runtime_error("--offsets erwartet vier Zahlen a,b,c,d.");
            } else if (a == "--zero") {
                if (!ParseFour(value(), opt.zeroCounts))
                    throw std::runtime_error("--zero erwartet vier Zahlen lo,ro,lu,ru.");
            } else if (a == "--weight")
                opt.weightKg = std::stod(value());
            else if (a == "--empty-ms")
                opt.emptyMs = std::stoll(value());
            else if (a == "--cop")
                courses.push_back(value());
            else if (a == "--lean")
                opt.leans.push_back(ParseLean(value()));
            else if (a == "--eight-leans") {
                const std::string v = value();
                std::vector<double> n;
                std::istringstream in(v);
                std::string part;
                while (std::getline(in, part, ','))
                    n.push_back(std::stod(part));
                if (n.size() != 6)
                    throw std::runtime_error("--eight-leans erwartet sechs Zahlen W,B,P,H,A,Z.");
                if (std::any_of(n.begin(), n.end(), [](double d) { return d < 0; }) || n[3] <= 0 ||
                    n[5] <= 0)
                    throw std::runtime_error("--eight-leans: Weite und Zeiten dürfen nicht "
                                             "negativ sein, Hin- und Rückweg brauchen Zeit.");
                const auto i64 = [](double d) { return static_cast<int64_t>(d); };
                for (const Lean& l :
                     EightLeans(n[0], i64(n[1]), i64(n[2]), i64(n[3]), i64(n[4]), i64(n[5])))
                    opt.leans.push_back(l);
            } else if (a == "--no-loop")
                opt.loop = false;
            else if (a == "--silent")
                opt.silent = true;
            else if (a == "--only-115200")
                opt.only115200 = true;
            else if (a == "--garble")
                opt.garbleShare = std::stod(value());
            else if (a == "--seed")
                opt.seed = static_cast<uint32_t>(std::stoul(value()));
            else if (a == "--silent-after")
                silentAfter = std::stoll(value());
            else if (a == "--hangup-after")
                hangupAfter = std::stoll(value());
            else if (a == "--pause") {
                std::istringstream in(value());
                char sep = 0;
                if (!(in >> pauseAt >> sep >> pauseMs) || sep != ',')
                    throw std::runtime_error("--pause erwartet AB,DAUER in ms.");
            } else if (a == "--help" || a == "-h") {
                Usage();
                return 0;
            } else
                throw std::runtime_error("Unbekannte Option " + a + ".");
        }
    } catch (const std::exception& e) {
        std::cerr << "ostiv-platform-sim: " << e.what() << "\n";
        return ostiv::kExitUsage;
    }
    // A course file that cannot be read is a failure, not a wrong call.
    try {
        // Several recordings play back to back, each starting where the previous ended.
        for (const auto& path : courses) {
            auto course = LoadCourse(path);
            const int64_t shift = opt.course.empty()
                                      ? -course.front().tMs
                                      : opt.course.back().tMs + 10 - course.front().tMs;
            for (auto& p : course) {
                p.tMs += shift;
                opt.course.push_back(p);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "ostiv-platform-sim: " << e.what() << "\n";
        return ostiv::kExitFailure;
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::cerr << "ostiv-platform-sim: Kein Pseudo-Terminal verfügbar: " << std::strerror(errno)
                  << "\n";
        return 1;
    }
    const char* slave = ptsname(master);
    {
        // Raw line from the start, so nothing echoes before the host configures its side.
        termios tio{};
        if (tcgetattr(master, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(master, TCSANOW, &tio);
        }
    }
    std::cout << slave << std::endl;

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    TPlatformSimulator sim(std::move(opt));
    const int64_t started = NowMs();
    // A silent or pausing platform still runs its clock and counter: frames fall due and are
    // dropped, as on a plate whose line is interrupted.
    bool silent = false;
    int64_t quietUntil = -1;
    bool hungUp = false;
    std::string stdinLine;
    bool stdinOpen = true;
    bool hostPresent = false;
    int64_t releaseAt = -1;
    int heldKey = 0;
    char buf[4096];

    while (!g_stop) {
        pollfd fds[2] = {{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(fds, stdinOpen ? 2 : 1, 2);
        const int64_t now = NowMs();
        bool hangUp = (fds[0].revents & POLLHUP) != 0;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                hangUp = false;
                WriteAll(master, sim.Receive(std::string_view(buf, static_cast<size_t>(n)),
                                             BaudOf(master), now));
            } else if (n < 0 && errno == EIO) {
                hangUp = true;
            }
        }
        if (hangUp) {
            // No host has the port open (yet, or any more): a pty reports that at once on
            // every poll, so pace the loop here.
            if (hostPresent)
                sim.Reset();
            hostPresent = false;
            ::usleep(3000);
        } else {
            hostPresent = true;
        }
        if (stdinOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                stdinOpen = false;
            } else {
                stdinLine.append(buf, static_cast<size_t>(n));
                size_t nl;
                while ((nl = stdinLine.find('\n')) != std::string::npos) {
                    std::istringstream cmd(stdinLine.substr(0, nl));
                    stdinLine.erase(0, nl + 1);
                    std::string word;
                    cmd >> word;
                    if (word == "lean") {
                        std::string leanText;
                        cmd >> leanText;
                        try {
                            sim.AddLean(ParseLean(leanText), now);
                        } catch (const std::exception& e) {
                            std::cerr << "ostiv-platform-sim: " << e.what() << "\n";
                        }
                        continue;
                    }
                    int key = 0;
                    cmd >> key;
                    if (word == "key" || word == "tap") {
                        heldKey = key;
                        WriteAll(master, TPlatformSimulator::KeyMessage(key));
                        releaseAt = word == "tap" ? now + 120 : -1;
                    } else if (word == "release") {
                        heldKey = 0;
                        WriteAll(master, TPlatformSimulator::KeyMessage(0));
                    } else if (word == "on" || word == "off") {
                        sim.SetPersonOnBoard(word == "on", now);
                    } else if (word == "silent") {
                        silent = true;
                    } else if (word == "resume") {
                        silent = false;
                        quietUntil = -1;
                    } else if (word == "pause") {
                        quietUntil = now + key;
                    } else if (word == "hangup") {
                        hungUp = true;
                    } else if (word == "garbage") {
                        WriteAll(master,
                                 std::string(static_cast<size_t>(std::max(key, 0)), '\xFF'));
                    } else if (word == "quit") {
                        g_stop = 1;
                    } else if (!word.empty()) {
                        std::cerr << "ostiv-platform-sim: unbekannter Befehl " << word << "\n";
                    }
                }
            }
        }
        if (releaseAt >= 0 && now >= releaseAt && heldKey != 0) {
            heldKey = 0;
            releaseAt = -1;
            WriteAll(master, TPlatformSimulator::KeyMessage(0));
        }
        const int64_t since = now - started;
        if (silentAfter >= 0 && since >= silentAfter)
            silent = true;
        if (pauseAt >= 0 && since >= pauseAt) {
            quietUntil = now + pauseMs;
            pauseAt = -1;
        }
        if (hangupAfter >= 0 && since >= hangupAfter)
            hungUp = true;
        if (hungUp)
            break;
        if (hostPresent) {
            const std::string frames = sim.Advance(now);
            if (!silent && (quietUntil < 0 || now >= quietUntil))
                WriteAll(master, frames);
        }
    }
    if (hungUp) {
        // The line goes dead for the host (it reads EIO from now on); the process stays until
        // it is told to quit, like a plate whose cable was pulled.
        ::close(master);
        std::string rest;
        while (!g_stop && rest.find("quit") == std::string::npos) {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            if (::poll(&in, 1, 100) <= 0)
                continue;
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0)
                break;
            rest.append(buf, static_cast<size_t>(n));
        }
        return 0;
    }
    ::close(master);
    return 0;
}
