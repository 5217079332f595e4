#pragma once

// Small WAV reader and tone writer for the sound tests: the writer makes the test sounds, the
// reader opens what OpenAL's file-writing output recorded.

#include <cstdint>
#include <string>
#include <vector>

namespace sonette::test {

// Writes a mono 16-bit tone: a sine of the given frequency and peak (0 to 1).
void WriteTone(const std::string& path, double frequency, double seconds, int rate = 22050,
               double peak = 0.5);

struct TRecording
{
    int rate = 0;
    int channels = 0;
    std::vector<float> left;  // samples -1 to 1
    std::vector<float> right; // equal to left for mono files
    double Seconds() const { return rate ? static_cast<double>(left.size()) / rate : 0.0; }
};

// Reads 16-bit PCM (plain or extensible). A data chunk whose size was never filled in (the
// writer was killed) is read to the end of the file. Throws std::runtime_error.
TRecording ReadRecording(const std::string& path);

// Root-mean-square level of both channels in [from, to) seconds.
double Rms(const TRecording& r, double from, double to);
double RmsLeft(const TRecording& r, double from, double to);
double RmsRight(const TRecording& r, double from, double to);
// Strength of one frequency in [from, to) seconds (Goertzel, both channels summed), in the
// same scale as Rms: a full-level sine of that frequency gives about its RMS.
double ToneLevel(const TRecording& r, double frequency, double from, double to);

} // namespace sonette::test
