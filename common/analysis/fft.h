#pragma once

#include <cstddef>
#include <vector>

namespace ostiv {

// Complex value of the transform: single precision by design, to keep the spectrum of a long
// recording small and fast; magnitudes and sums built from it are formed in double.
struct TComplex
{
    float Re = 0;
    float Im = 0;
};

inline TComplex operator+(TComplex a, TComplex b)
{
    return {a.Re + b.Re, a.Im + b.Im};
}
inline TComplex operator-(TComplex a, TComplex b)
{
    return {a.Re - b.Re, a.Im - b.Im};
}
inline TComplex operator*(TComplex a, TComplex b)
{
    return {a.Re * b.Re - a.Im * b.Im, a.Re * b.Im + a.Im * b.Re};
}
inline TComplex operator*(TComplex a, float k)
{
    return {a.Re * k, a.Im * k};
}

// Largest prime factor a transform length may have: the general odd butterfly keeps its work
// arrays at 4096 values.
inline constexpr int kMaxPrimeFactor = 4093;

// The radices of the passes for length n, in the order the passes run. Radices 10, 8, 5, 4, 3
// and 2 are divided out first (8 × 2 is taken as 4 × 4), then the remaining primes.
std::vector<int> FftFactors(std::size_t n);

// Forward discrete Fourier transform without scaling: out[k] = Σ in[j]·e^(−2πi·jk/n).
// `out` may be `in`. n = 0 does nothing. Throws TOstivError when n has a prime factor above
// kMaxPrimeFactor; `out` is then untouched. Plans (twiddles, digit reversal) are cached per
// thread, so repeated transforms of one length cost only the passes.
void Fft(const TComplex* in, TComplex* out, std::size_t n);

} // namespace ostiv
