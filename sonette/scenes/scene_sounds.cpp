// Writes the sounds of the sound scenes we ship: ostiv-scene-sounds <folder>
//
// The sounds are computed, not recorded, so the repository holds no audio files and every
// build makes the same bytes. All are mono 16-bit WAV files at 22050 Hz; loops are a whole
// number of periods of every partial, so they join without a click.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

void Put(std::string& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool WriteWav(const std::string& path, double seconds, const std::function<double(double)>& f)
{
    const auto frames = static_cast<std::uint32_t>(std::lround(seconds * kRate));
    std::string out = "RIFF";
    Put(out, 36 + 2 * frames, 4);
    out += "WAVEfmt ";
    Put(out, 16, 4);
    Put(out, 1, 2); // PCM
    Put(out, 1, 2); // mono
    Put(out, kRate, 4);
    Put(out, 2 * kRate, 4);
    Put(out, 2, 2);
    Put(out, 16, 2);
    out += "data";
    Put(out, 2 * frames, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double s = std::clamp(f(static_cast<double>(i) / kRate), -1.0, 1.0);
        Put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767))), 2);
    }
    std::ofstream file(path, std::ios::binary);
    file << out;
    return static_cast<bool>(file);
}

// A soft A major pad that swells once per loop: 4 s, every partial a whole number of periods.
double Background(double t)
{
    const double partials[][2] = {{110.0, 0.5}, {165.0, 0.3}, {220.0, 0.25}, {275.0, 0.15}};
    double s = 0.0;
    for (const auto& p : partials)
        s += p[1] * std::sin(kTwoPi * p[0] * t);
    const double swell = 0.75 + 0.25 * std::cos(kTwoPi * t / 4.0);
    return 0.25 * swell * s;
}

// A short wooden click: a quick attack and an exponential decay.
std::function<double(double)> Click(double frequency)
{
    return [frequency](double t) {
        const double attack = std::min(1.0, t / 0.002);
        const double decay = std::exp(-t / 0.018);
        return 0.7 * attack * decay *
               (std::sin(kTwoPi * frequency * t) + 0.3 * std::sin(kTwoPi * 2 * frequency * t));
    };
}

// A soft two-note chime (a bell-like partial set with a slow decay per note): rising for the
// start of a test phase, falling for its end, clearly audible with closed eyes.
std::function<double(double)> Chime(double first, double second)
{
    return [first, second](double t) {
        const double note = 0.28;
        const double f = t < note ? first : second;
        const double u = t < note ? t : t - note;
        const double attack = std::min(1.0, u / 0.004);
        const double decay = std::exp(-u / 0.16);
        return 0.55 * attack * decay *
               (std::sin(kTwoPi * f * u) + 0.35 * std::sin(kTwoPi * 2 * f * u) +
                0.12 * std::sin(kTwoPi * 3 * f * u));
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--signale") {
        const std::string folder = argv[2];
        if (WriteWav(folder + "/start.wav", 0.9, Chime(660.0, 880.0)) &&
            WriteWav(folder + "/ende.wav", 0.9, Chime(880.0, 587.33)))
            return 0;
        std::fprintf(stderr, "Die Klangdateien konnten nicht in '%s' geschrieben werden.\n",
                     folder.c_str());
        return 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: ostiv-scene-sounds <Ordner> | --signale <Ordner>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = WriteWav(folder + "/hintergrund.wav", 4.0, Background) &&
                    WriteWav(folder + "/takt_hoch.wav", 0.12, Click(1320.0)) &&
                    WriteWav(folder + "/takt_tief.wav", 0.12, Click(880.0));
    if (!ok) {
        std::fprintf(stderr, "Die Klangdateien konnten nicht in '%s' geschrieben werden.\n",
                     folder.c_str());
        return 1;
    }
    return 0;
}
