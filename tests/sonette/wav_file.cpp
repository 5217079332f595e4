#include "tests/sonette/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace sonette::test {

namespace {

void Put16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, static_cast<std::uint16_t>(v & 0xffff));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::uint32_t Get32(const std::string& in, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint16_t Get16(const std::string& in, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                      (static_cast<unsigned char>(in[at + 1]) << 8));
}

std::pair<std::size_t, std::size_t> Range(const TRecording& r, double from, double to)
{
    const auto n = r.left.size();
    auto a = static_cast<std::size_t>(std::max(0.0, from) * r.rate);
    auto b = static_cast<std::size_t>(std::max(0.0, to) * r.rate);
    return {std::min(a, n), std::min(b, n)};
}

double RmsOf(const std::vector<float>& v, std::size_t a, std::size_t b)
{
    if (b <= a)
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = a; i < b; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

} // namespace

void WriteTone(const std::string& path, double frequency, double seconds, int rate, double peak)
{
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::string out = "RIFF";
    Put32(out, 36 + frames * 2);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, 1);
    Put32(out, static_cast<std::uint32_t>(rate));
    Put32(out, static_cast<std::uint32_t>(rate) * 2);
    Put16(out, 2);
    Put16(out, 16);
    out += "data";
    Put32(out, frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double s = peak * std::sin(2.0 * std::numbers::pi * frequency * i / rate);
        Put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767))));
    }
    std::ofstream f(path, std::ios::binary);
    f << out;
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

TRecording ReadRecording(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    const std::string in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (in.size() < 12 || in.compare(0, 4, "RIFF") != 0 || in.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error("not a WAV file: " + path);
    TRecording r;
    int bits = 0;
    std::size_t at = 12;
    while (at + 8 <= in.size()) {
        const std::string id = in.substr(at, 4);
        std::size_t size = Get32(in, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            r.channels = Get16(in, body + 2);
            r.rate = static_cast<int>(Get32(in, body + 4));
            bits = Get16(in, body + 14);
        } else if (id == "data") {
            if (bits != 16 || r.channels < 1 || r.channels > 2)
                throw std::runtime_error("unexpected sample format in " + path);
            if (size == 0 || body + size > in.size())
                size = in.size() - body;
            const std::size_t frameBytes = static_cast<std::size_t>(r.channels) * 2;
            const std::size_t frames = size / frameBytes;
            r.left.resize(frames);
            r.right.resize(frames);
            for (std::size_t i = 0; i < frames; ++i) {
                const std::size_t p = body + i * frameBytes;
                r.left[i] = static_cast<std::int16_t>(Get16(in, p)) / 32768.0f;
                r.right[i] = r.channels == 2
                                 ? static_cast<std::int16_t>(Get16(in, p + 2)) / 32768.0f
                                 : r.left[i];
            }
            return r;
        }
        at = body + size + (size & 1);
    }
    throw std::runtime_error("no sound data in " + path);
}

double RmsLeft(const TRecording& r, double from, double to)
{
    const auto [a, b] = Range(r, from, to);
    return RmsOf(r.left, a, b);
}

double RmsRight(const TRecording& r, double from, double to)
{
    const auto [a, b] = Range(r, from, to);
    return RmsOf(r.right, a, b);
}

double Rms(const TRecording& r, double from, double to)
{
    const double l = RmsLeft(r, from, to);
    const double rr = RmsRight(r, from, to);
    return std::sqrt((l * l + rr * rr) / 2.0);
}

double ToneLevel(const TRecording& r, double frequency, double from, double to)
{
    const auto [a, b] = Range(r, from, to);
    if (b <= a)
        return 0.0;
    const double w = 2.0 * std::numbers::pi * frequency / r.rate;
    double re = 0.0;
    double im = 0.0;
    for (std::size_t i = a; i < b; ++i) {
        const double s = static_cast<double>(r.left[i]) + r.right[i];
        re += s * std::cos(w * static_cast<double>(i));
        im -= s * std::sin(w * static_cast<double>(i));
    }
    // A sine of amplitude A in both channels gives |X| = A * n; report A / sqrt(2).
    const double n = static_cast<double>(b - a);
    return std::hypot(re, im) / n / std::sqrt(2.0);
}

} // namespace sonette::test
