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

// How a length is transformed. The mixed-radix passes (radices 10, 8, 5, 4, 3, 2 and a general
// odd butterfly) serve lengths of small prime factors; a length with a large prime factor, whose
// odd butterfly would cost time in proportion to that prime, goes through the chirp-z
// transform (Bluestein) over a convolution of a length of only the factors 2, 3 and 5. Both
// give the same transform; the choice only decides the speed (and rounding at the 1e-7 level).
enum class TFftMethod
{
    Automatic,  // the cheaper of the two, from the measured cost of the passes
    MixedRadix, // forced, for the tests and the benchmark; any length, but O(n·p) for a prime p
    ChirpZ,     // forced, for the tests and the benchmark
};

// The radices of the mixed-radix passes for length n, in the order the passes run. Radices 10,
// 8, 5, 4, 3 and 2 are divided out first (8 × 2 is taken as 4 × 4), then the remaining primes.
std::vector<int> FftFactors(std::size_t n);

// The method Automatic picks for length n.
TFftMethod FftMethod(std::size_t n);

// Forward discrete Fourier transform without scaling: out[k] = Σ in[j]·e^(−2πi·jk/n), for every
// length. `out` may be `in`; n < 2^31. n = 0 does nothing. Plans (twiddles, digit reversal,
// chirps) are cached per thread, so repeated transforms of one length cost only the passes.
void Fft(const TComplex* in, TComplex* out, std::size_t n,
         TFftMethod method = TFftMethod::Automatic);

// The same transform of a real sequence, bins 0 to n/2 (n/2 + 1 values; the others are their
// conjugates). An even length is done as a complex transform of half the length and a split.
void FftReal(const float* in, TComplex* out, std::size_t n);

} // namespace ostiv
