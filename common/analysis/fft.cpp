#include "analysis/fft.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>

namespace ostiv {

namespace {

// The passes work on split real and imaginary arrays: each pass then walks plain float streams
// that the compiler turns into vector code.

// Arrays of the passes start on a cache line: a vector load that straddles two lines costs
// more, and where a plain allocation lands varies from run to run (so would the speed).
template <typename T> struct TLineAllocator
{
    using value_type = T;
    static constexpr std::align_val_t kLine{64};
    TLineAllocator() = default;
    template <typename U> TLineAllocator(const TLineAllocator<U>&) {}
    T* allocate(std::size_t count)
    {
        return static_cast<T*>(::operator new(count * sizeof(T), kLine));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, kLine); }
    template <typename U> bool operator==(const TLineAllocator<U>&) const { return true; }
};
using TFloats = std::vector<float, TLineAllocator<float>>;

// One butterfly pass of radix `radix` over blocks of `span` = `sofar` × `radix` values.
struct TPass
{
    int radix = 0;
    std::size_t sofar = 0;
    std::size_t span = 0;
    std::size_t remain = 0;
    // Twiddle w^(g·q), w = e^(−2πi/span), at [(q − 1) × sofar + g].
    TFloats twRe, twIm;
    // Odd general radix only: cos and sin of 2πk/radix.
    std::vector<double> cosTab, sinTab;
};

struct TPlan;

// What the chirp-z transform of one length keeps: the chirp w[j] = e^(−πi·j²/n), the transformed
// kernel and the plan of the convolution length.
struct TChirp
{
    std::unique_ptr<TPlan> inner;
    TFloats re, im;                                       // chirp, n values
    TFloats kernelRe, kernelIm;                           // transformed kernel / m, m values
    std::vector<TComplex, TLineAllocator<TComplex>> work; // m values
};

struct TPlan
{
    std::size_t n = 0;
    TFftMethod method = TFftMethod::MixedRadix;
    std::unique_ptr<TChirp> chirp; // set for the chirp-z transform; the passes are then unused
    std::vector<int> factors;
    // Input index of the first value of each group of the first pass; the group's other values
    // follow at steps of firstStride (digit-reversed order).
    std::vector<uint32_t> groupStart;
    std::size_t firstStride = 0;
    std::vector<TPass> passes;
    TFloats re, im; // work arrays, n values each

    // Column form of the first passes (0 when unused). With n = S·B, S the product of the first
    // `columnPasses` radices, input x[a·B + c] is B columns of S values; those passes make the
    // S-point transforms of all columns side by side, position p·ld + c, so every loop runs
    // over the B columns with contiguous loads and one twiddle per loop. Then value p of column
    // c moves to blockOfColumn[c]·S + p, the usual layout, where the other passes go on.
    std::size_t columnPasses = 0;
    std::size_t columnS = 0;
    std::size_t columnB = 0;
    // Columns the later column passes run over: B rounded up to whole vectors of 8, so no
    // column is left to scalar code (of 10 columns, the 2 after the first vector of 8 cost more
    // in scalar code than the 8 together). The extra columns hold zeros and are never read out.
    std::size_t columnWidth = 0;
    std::size_t columnLd = 0; // distance of rows: the width, padded where it is 1 KiB apart
    std::vector<uint32_t> columnGroupStart; // row a of the first value of each first-pass group
    std::vector<uint32_t> blockOfColumn;
    TFloats colRe, colIm; // the column form, S rows of columnLd values
};

// The passes are compiled three times, for AVX-512, for AVX2 with FMA and for the x86-64
// baseline, and the loader picks the best one the processor runs; everything they call is inlined
// into them, so the whole pass code gets the wider vectors.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define OSTIV_VECTOR_CLONES                                                                        \
    __attribute__((flatten, target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define OSTIV_VECTOR_CLONES
#endif

#if defined(__clang__)
#define OSTIV_INDEPENDENT_ITERATIONS _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define OSTIV_INDEPENDENT_ITERATIONS _Pragma("GCC ivdep")
#else
#define OSTIV_INDEPENDENT_ITERATIONS
#endif

// Complex values are read as pairs of floats (real, imaginary), like the real transform's input.
static_assert(sizeof(TComplex) == 2 * sizeof(float) && offsetof(TComplex, Im) == sizeof(float));
inline const float* Floats(const TComplex* c)
{
    return &c->Re;
}

// --- butterflies on values held in registers --------------------------------------------

inline void Dft2(float& ar, float& ai, float& br, float& bi)
{
    const float tr = ar - br, ti = ai - bi;
    ar += br;
    ai += bi;
    br = tr;
    bi = ti;
}

// y[k] = Σ x[q]·e^(−2πi·qk/4), in place.
inline void Dft4(float* xr, float* xi)
{
    const float t0r = xr[0] + xr[2], t0i = xi[0] + xi[2];
    const float t1r = xr[0] - xr[2], t1i = xi[0] - xi[2];
    const float t2r = xr[1] + xr[3], t2i = xi[1] + xi[3];
    const float t3r = xr[1] - xr[3], t3i = xi[1] - xi[3];
    xr[0] = t0r + t2r;
    xi[0] = t0i + t2i;
    xr[2] = t0r - t2r;
    xi[2] = t0i - t2i;
    // −i·t3 = (t3i, −t3r)
    xr[1] = t1r + t3i;
    xi[1] = t1i - t3r;
    xr[3] = t1r - t3i;
    xi[3] = t1i + t3r;
}

inline void Dft3(float* xr, float* xi)
{
    constexpr float kSin60 = 0.86602540378443864676f;
    const float t1r = xr[1] + xr[2], t1i = xi[1] + xi[2];
    const float t2r = xr[1] - xr[2], t2i = xi[1] - xi[2];
    const float mr = xr[0] - 0.5f * t1r, mi = xi[0] - 0.5f * t1i;
    // −i·sin60·t2
    const float nr = kSin60 * t2i, ni = -kSin60 * t2r;
    xr[0] += t1r;
    xi[0] += t1i;
    xr[1] = mr + nr;
    xi[1] = mi + ni;
    xr[2] = mr - nr;
    xi[2] = mi - ni;
}

inline void Dft5(float* xr, float* xi)
{
    constexpr float c1 = 0.30901699437494742410f;  // cos 72°
    constexpr float c2 = -0.80901699437494742410f; // cos 144°
    constexpr float s1 = 0.95105651629515357212f;  // sin 72°
    constexpr float s2 = 0.58778525229247312917f;  // sin 144°
    const float t1r = xr[1] + xr[4], t1i = xi[1] + xi[4];
    const float t2r = xr[2] + xr[3], t2i = xi[2] + xi[3];
    const float t3r = xr[1] - xr[4], t3i = xi[1] - xi[4];
    const float t4r = xr[2] - xr[3], t4i = xi[2] - xi[3];
    const float a1r = xr[0] + c1 * t1r + c2 * t2r, a1i = xi[0] + c1 * t1i + c2 * t2i;
    const float a2r = xr[0] + c2 * t1r + c1 * t2r, a2i = xi[0] + c2 * t1i + c1 * t2i;
    const float b1r = s1 * t3r + s2 * t4r, b1i = s1 * t3i + s2 * t4i;
    const float b2r = s2 * t3r - s1 * t4r, b2i = s2 * t3i - s1 * t4i;
    xr[0] += t1r + t2r;
    xi[0] += t1i + t2i;
    // a − i·b = (ar + bi, ai − br)
    xr[1] = a1r + b1i;
    xi[1] = a1i - b1r;
    xr[4] = a1r - b1i;
    xi[4] = a1i + b1r;
    xr[2] = a2r + b2i;
    xi[2] = a2i - b2r;
    xr[3] = a2r - b2i;
    xi[3] = a2i + b2r;
}

inline void Dft8(float* xr, float* xi)
{
    constexpr float kH = 0.70710678118654752440f; // √0.5
    float er[4] = {xr[0], xr[2], xr[4], xr[6]}, ei[4] = {xi[0], xi[2], xi[4], xi[6]};
    float orr[4] = {xr[1], xr[3], xr[5], xr[7]}, oi[4] = {xi[1], xi[3], xi[5], xi[7]};
    Dft4(er, ei);
    Dft4(orr, oi);
    // Odd half times e^(−2πi·k/8), k = 0..3.
    const float w1r = kH * (orr[1] + oi[1]), w1i = kH * (oi[1] - orr[1]);
    const float w2r = oi[2], w2i = -orr[2];
    const float w3r = kH * (oi[3] - orr[3]), w3i = -kH * (orr[3] + oi[3]);
    xr[0] = er[0] + orr[0];
    xi[0] = ei[0] + oi[0];
    xr[4] = er[0] - orr[0];
    xi[4] = ei[0] - oi[0];
    xr[1] = er[1] + w1r;
    xi[1] = ei[1] + w1i;
    xr[5] = er[1] - w1r;
    xi[5] = ei[1] - w1i;
    xr[2] = er[2] + w2r;
    xi[2] = ei[2] + w2i;
    xr[6] = er[2] - w2r;
    xi[6] = ei[2] - w2i;
    xr[3] = er[3] + w3r;
    xi[3] = ei[3] + w3i;
    xr[7] = er[3] - w3r;
    xi[7] = ei[3] - w3i;
}

// Ten as 5 × 2 with coprime index maps, so no inner twiddles are needed.
inline void Dft10(float* xr, float* xi)
{
    // Input pairs (n1 = 0..4): x[2·n1 mod 10] and x[(2·n1 + 5) mod 10].
    float ur[5] = {xr[0], xr[2], xr[4], xr[6], xr[8]}, ui[5] = {xi[0], xi[2], xi[4], xi[6], xi[8]};
    float vr[5] = {xr[5], xr[7], xr[9], xr[1], xr[3]}, vi[5] = {xi[5], xi[7], xi[9], xi[1], xi[3]};
    for (int k = 0; k < 5; ++k)
        Dft2(ur[k], ui[k], vr[k], vi[k]);
    Dft5(ur, ui);
    Dft5(vr, vi);
    // Output k = (6·k1 + 5·k2) mod 10.
    xr[0] = ur[0], xi[0] = ui[0];
    xr[6] = ur[1], xi[6] = ui[1];
    xr[2] = ur[2], xi[2] = ui[2];
    xr[8] = ur[3], xi[8] = ui[3];
    xr[4] = ur[4], xi[4] = ui[4];
    xr[5] = vr[0], xi[5] = vi[0];
    xr[1] = vr[1], xi[1] = vi[1];
    xr[7] = vr[2], xi[7] = vi[2];
    xr[3] = vr[3], xi[3] = vi[3];
    xr[9] = vr[4], xi[9] = vi[4];
}

template <int R> inline void Butterfly(float* xr, float* xi)
{
    if constexpr (R == 2)
        Dft2(xr[0], xi[0], xr[1], xi[1]);
    else if constexpr (R == 3)
        Dft3(xr, xi);
    else if constexpr (R == 4)
        Dft4(xr, xi);
    else if constexpr (R == 5)
        Dft5(xr, xi);
    else if constexpr (R == 8)
        Dft8(xr, xi);
    else
        Dft10(xr, xi);
}

// --- passes ----------------------------------------------------------------------------

// First pass fused with the digit reversal: gathers each group straight from the input.
template <int R> void FirstPass(const float* in, TPlan& plan)
{
    float* re = plan.re.data();
    float* im = plan.im.data();
    const std::size_t groups = plan.n / R;
    const std::size_t stride = plan.firstStride;
    for (std::size_t b = 0; b < groups; ++b) {
        const float* src = in + 2 * plan.groupStart[b];
        float xr[R], xi[R];
        for (int q = 0; q < R; ++q) {
            xr[q] = src[2 * q * stride];
            xi[q] = src[2 * q * stride + 1];
        }
        Butterfly<R>(xr, xi);
        for (int q = 0; q < R; ++q) {
            re[b * R + q] = xr[q];
            im[b * R + q] = xi[q];
        }
    }
}

// With ToOut, the pass writes its results as complex values into `out` instead of back into the
// work arrays: the last pass then also does the interleaving, saving a sweep over the data.
template <int R, bool ToOut = false> void Pass(TPlan& plan, const TPass& p, TComplex* out = nullptr)
{
    const std::size_t s = p.sofar;
    const float* __restrict twr = p.twRe.data();
    const float* __restrict twi = p.twIm.data();
    for (std::size_t blk = 0; blk < p.remain; ++blk) {
        float* __restrict re = plan.re.data() + blk * p.span;
        float* __restrict im = plan.im.data() + blk * p.span;
        // Every g touches its own R values, so iterations are independent.
        OSTIV_INDEPENDENT_ITERATIONS
        for (std::size_t g = 0; g < s; ++g) {
            float xr[R], xi[R];
            xr[0] = re[g];
            xi[0] = im[g];
            for (int q = 1; q < R; ++q) {
                const float ar = re[q * s + g], ai = im[q * s + g];
                const float wr = twr[(q - 1) * s + g], wi = twi[(q - 1) * s + g];
                xr[q] = ar * wr - ai * wi;
                xi[q] = ar * wi + ai * wr;
            }
            Butterfly<R>(xr, xi);
            if constexpr (ToOut) {
                TComplex* __restrict o = out + blk * p.span;
                for (int q = 0; q < R; ++q)
                    o[q * s + g] = {xr[q], xi[q]};
            } else {
                for (int q = 0; q < R; ++q) {
                    re[q * s + g] = xr[q];
                    im[q * s + g] = xi[q];
                }
            }
        }
    }
}

// --- column form of the first passes ------------------------------------------------------

// The first pass's butterflies of one group for columns [begin, end).
template <int R>
inline void ColumnFirstRange(const float* const (&from)[R], float* __restrict dr,
                             float* __restrict di, std::size_t ld, std::size_t begin,
                             std::size_t end)
{
    const float* __restrict src[R];
    for (int q = 0; q < R; ++q)
        src[q] = from[q];
    OSTIV_INDEPENDENT_ITERATIONS
    for (std::size_t c = begin; c < end; ++c) {
        float xr[R], xi[R];
        for (int q = 0; q < R; ++q) {
            xr[q] = src[q][2 * c];
            xi[q] = src[q][2 * c + 1];
        }
        Butterfly<R>(xr, xi);
        for (int q = 0; q < R; ++q) {
            dr[q * ld + c] = xr[q];
            di[q * ld + c] = xi[q];
        }
    }
}

// First pass over all columns: group g takes rows columnGroupStart[g] + q·S/R. Where B is no
// multiple of 8, the last 8 columns go once more as one vector, rewriting some with the same
// values: cheaper than the scalar tail they would otherwise take. B ≥ 8.
template <int R> void ColumnFirstPass(const float* in, TPlan& plan)
{
    const std::size_t B = plan.columnB;
    const std::size_t ld = plan.columnLd;
    const std::size_t rowStride = plan.columnS / R;
    const std::size_t whole = B - B % 8;
    for (std::size_t g = 0; g < plan.columnGroupStart.size(); ++g) {
        const float* src[R];
        for (int q = 0; q < R; ++q)
            src[q] = in + 2 * (plan.columnGroupStart[g] + q * rowStride) * B;
        float* dr = plan.colRe.data() + g * R * ld;
        float* di = plan.colIm.data() + g * R * ld;
        ColumnFirstRange<R>(src, dr, di, ld, 0, whole);
        if (whole < B)
            ColumnFirstRange<R>(src, dr, di, ld, B - 8, B);
    }
}

// A later pass over all columns: the twiddle of (q, g) is the same for every column.
template <int R> void ColumnPass(TPlan& plan, const TPass& p)
{
    const std::size_t width = plan.columnWidth; // a multiple of 8: no scalar tail runs
    const std::size_t ld = plan.columnLd;
    const std::size_t s = p.sofar;
    const std::size_t blocks = plan.columnS / p.span;
    for (std::size_t blk = 0; blk < blocks; ++blk) {
        for (std::size_t g = 0; g < s; ++g) {
            float wr[R], wi[R];
            for (int q = 1; q < R; ++q) {
                wr[q] = p.twRe[(q - 1) * s + g];
                wi[q] = p.twIm[(q - 1) * s + g];
            }
            float* __restrict re = plan.colRe.data() + (blk * p.span + g) * ld;
            float* __restrict im = plan.colIm.data() + (blk * p.span + g) * ld;
            const std::size_t qs = s * ld;
            OSTIV_INDEPENDENT_ITERATIONS
            for (std::size_t c = 0; c < width; ++c) {
                float xr[R], xi[R];
                xr[0] = re[c];
                xi[0] = im[c];
                for (int q = 1; q < R; ++q) {
                    const float ar = re[q * qs + c], ai = im[q * qs + c];
                    xr[q] = ar * wr[q] - ai * wi[q];
                    xi[q] = ar * wi[q] + ai * wr[q];
                }
                Butterfly<R>(xr, xi);
                for (int q = 0; q < R; ++q) {
                    re[q * qs + c] = xr[q];
                    im[q * qs + c] = xi[q];
                }
            }
        }
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#define OSTIV_TILED_TRANSPOSE 1
using TFloat4 = float __attribute__((vector_size(16)));
using TIndex4 = int __attribute__((vector_size(16)));

// The 4 × 4 values at rows 0 … 3 of `src` (ld apart), columns c … c + 3, each column written as
// four values to dst[c + j] (a transposed tile).
inline void TransposeTile4(const float* src, std::size_t ld, float* const dst[4])
{
    TFloat4 r[4];
    for (int i = 0; i < 4; ++i)
        std::memcpy(&r[i], src + std::size_t(i) * ld, sizeof(TFloat4));
    const TFloat4 t0 = __builtin_shuffle(r[0], r[1], TIndex4{0, 4, 1, 5});
    const TFloat4 t1 = __builtin_shuffle(r[0], r[1], TIndex4{2, 6, 3, 7});
    const TFloat4 t2 = __builtin_shuffle(r[2], r[3], TIndex4{0, 4, 1, 5});
    const TFloat4 t3 = __builtin_shuffle(r[2], r[3], TIndex4{2, 6, 3, 7});
    const TFloat4 o[4] = {__builtin_shuffle(t0, t2, TIndex4{0, 1, 4, 5}),
                          __builtin_shuffle(t0, t2, TIndex4{2, 3, 6, 7}),
                          __builtin_shuffle(t1, t3, TIndex4{0, 1, 4, 5}),
                          __builtin_shuffle(t1, t3, TIndex4{2, 3, 6, 7})};
    for (int j = 0; j < 4; ++j)
        std::memcpy(dst[j], &o[j], sizeof(TFloat4));
}
#endif

// Column form to the usual layout: position p·ld + c goes to blockOfColumn[c]·S + p, in the
// work arrays. A transpose: done in 4 × 4 tiles held in registers (a plain loop over the strided
// values costs as much as two passes); where B or S is no multiple of 4, the last tile of a row
// or column overlaps the one before and copies some values twice. B ≥ 8 and S ≥ 12.
void ColumnsToBlocks(TPlan& plan)
{
    const std::size_t B = plan.columnB;
    const std::size_t ld = plan.columnLd;
    const std::size_t S = plan.columnS;
    const float* __restrict sr = plan.colRe.data();
    const float* __restrict si = plan.colIm.data();
    float* __restrict dr = plan.re.data();
    float* __restrict di = plan.im.data();
#ifdef OSTIV_TILED_TRANSPOSE
    for (std::size_t c0 = 0; c0 < B; c0 += 4) {
        const std::size_t c = std::min(c0, B - 4);
        std::size_t block[4];
        for (std::size_t j = 0; j < 4; ++j)
            block[j] = plan.blockOfColumn[c + j] * S;
        for (std::size_t p0 = 0; p0 < S; p0 += 4) {
            const std::size_t p = std::min(p0, S - 4);
            float* const toRe[4] = {dr + block[0] + p, dr + block[1] + p, dr + block[2] + p,
                                    dr + block[3] + p};
            float* const toIm[4] = {di + block[0] + p, di + block[1] + p, di + block[2] + p,
                                    di + block[3] + p};
            TransposeTile4(sr + p * ld + c, ld, toRe);
            TransposeTile4(si + p * ld + c, ld, toIm);
        }
    }
#else
    for (std::size_t c = 0; c < B; ++c) {
        float* __restrict tr = dr + plan.blockOfColumn[c] * S;
        float* __restrict ti = di + plan.blockOfColumn[c] * S;
        for (std::size_t p = 0; p < S; ++p) {
            tr[p] = sr[p * ld + c];
            ti[p] = si[p * ld + c];
        }
    }
#endif
}

// Any odd radix (a prime above 5): direct sums over symmetric pairs, in double.
void OddPass(TPlan& plan, const TPass& p)
{
    const int r = p.radix;
    const int half = (r - 1) / 2;
    const std::size_t s = p.sofar;
    thread_local std::vector<double> xr, xi, ar, ai, br, bi;
    xr.resize(r), xi.resize(r), ar.resize(half + 1), ai.resize(half + 1), br.resize(half + 1),
        bi.resize(half + 1);
    const double* cosTab = p.cosTab.data();
    const double* sinTab = p.sinTab.data();
    for (std::size_t blk = 0; blk < p.remain; ++blk) {
        float* re = plan.re.data() + blk * p.span;
        float* im = plan.im.data() + blk * p.span;
        for (std::size_t g = 0; g < s; ++g) {
            xr[0] = re[g];
            xi[0] = im[g];
            for (int q = 1; q < r; ++q) {
                const double vr = re[q * s + g], vi = im[q * s + g];
                const double wr = p.twRe[(q - 1) * s + g], wi = p.twIm[(q - 1) * s + g];
                xr[q] = vr * wr - vi * wi;
                xi[q] = vr * wi + vi * wr;
            }
            double y0r = xr[0], y0i = xi[0];
            for (int q = 1; q <= half; ++q) {
                ar[q] = xr[q] + xr[r - q];
                ai[q] = xi[q] + xi[r - q];
                br[q] = xr[q] - xr[r - q];
                bi[q] = xi[q] - xi[r - q];
                y0r += ar[q];
                y0i += ai[q];
            }
            for (int k = 1; k <= half; ++k) {
                // y[k] = x0 + Σ a·cos − i·Σ b·sin; y[r − k] has the sine part negated.
                double cr = xr[0], ci = xi[0], sr = 0, si = 0;
                int idx = 0;
                for (int q = 1; q <= half; ++q) {
                    idx += k;
                    if (idx >= r)
                        idx -= r;
                    const double c = cosTab[idx], sn = sinTab[idx];
                    cr += ar[q] * c;
                    ci += ai[q] * c;
                    sr += br[q] * sn;
                    si += bi[q] * sn;
                }
                re[k * s + g] = static_cast<float>(cr + si);
                im[k * s + g] = static_cast<float>(ci - sr);
                re[(r - k) * s + g] = static_cast<float>(cr - si);
                im[(r - k) * s + g] = static_cast<float>(ci + sr);
            }
            re[g] = static_cast<float>(y0r);
            im[g] = static_cast<float>(y0i);
        }
    }
}

// --- plans -----------------------------------------------------------------------------

bool IsDedicated(std::size_t r)
{
    return r == 2 || r == 3 || r == 4 || r == 5 || r == 8 || r == 10;
}

// e^(−2πi·k/n) for k = 0 … count − 1 (count ≤ n), in double: every 64th one from cos and sin,
// the others as its product with one of the first 64. A new length's tables then cost a
// fraction of a cosine per value, and the products' error (a few 1e-16) does not show in float.
void UnitRoots(std::size_t n, std::size_t count, std::vector<double>& re, std::vector<double>& im)
{
    constexpr std::size_t kFine = 64;
    re.resize(count);
    im.resize(count);
    double fineRe[kFine], fineIm[kFine];
    const double step = -2 * std::numbers::pi / static_cast<double>(n);
    for (std::size_t j = 0; j < kFine; ++j) {
        fineRe[j] = std::cos(step * static_cast<double>(j));
        fineIm[j] = std::sin(step * static_cast<double>(j));
    }
    for (std::size_t k0 = 0; k0 < count; k0 += kFine) {
        const double cr = std::cos(step * static_cast<double>(k0));
        const double ci = std::sin(step * static_cast<double>(k0));
        const std::size_t end = std::min(count - k0, kFine);
        for (std::size_t j = 0; j < end; ++j) {
            re[k0 + j] = cr * fineRe[j] - ci * fineIm[j];
            im[k0 + j] = cr * fineIm[j] + ci * fineRe[j];
        }
    }
}

// Relative cost per value of one pass of radix r, from timing the passes: the dedicated
// butterflies cost about the same per value, the general odd butterfly grows with its radix
// (about 0.3 ns per value and unit of radix here, against 0.22 ns per unit below).
double PassCost(int r)
{
    switch (r) {
    case 2:
        return 1.0;
    case 3:
        return 1.3;
    case 4:
        return 1.3;
    case 5:
        return 1.8;
    case 8:
        return 2.0;
    case 10:
        return 2.4;
    default:
        return 1.4 * r;
    }
}

double MixedCost(std::size_t n)
{
    double perValue = 0;
    for (const int r : FftFactors(n))
        perValue += PassCost(r);
    return perValue * static_cast<double>(n);
}

// The convolution length of the chirp-z transform of length n: a length of only the factors 2,
// 3 and 5 that holds the full linear convolution (at least 2n − 1), the cheapest of those up to
// twice that.
std::size_t ChirpLength(std::size_t n)
{
    const std::size_t least = 2 * n - 1;
    std::size_t best = 0;
    double bestCost = 0;
    // Every 2^a·3^b·5^c in [least, 2·least]: a few hundred, where testing every number in the
    // range would cost more than the transform.
    for (std::size_t p5 = 1; p5 <= 2 * least; p5 *= 5) {
        for (std::size_t p3 = p5; p3 <= 2 * least; p3 *= 3) {
            std::size_t m = p3;
            while (m < least)
                m *= 2;
            if (m > 2 * least)
                continue;
            const double cost = MixedCost(m);
            if (best == 0 || cost < bestCost || (cost == bestCost && m < best))
                best = m, bestCost = cost;
        }
    }
    return best;
}

// Cost of one chirp-z transform: two transforms of the convolution length plus the chirp and
// kernel products and the copies (about as dear as two more passes) and a fixed part that
// decides the short lengths. With these weights the choice follows the timings of both methods
// (BM_FftMethod): the passes up to the prime 23, the chirp-z transform from 29 on; 6 × 17 and
// 1000 × 31 by the passes, 6 × 31 and 1000 × 61 by the chirp-z transform.
double ChirpCost(std::size_t m)
{
    return 2 * MixedCost(m) + 5.0 * static_cast<double>(m) + 300.0;
}

// The column form pays where the first passes would otherwise run over short blocks: it takes
// the first passes up to a product S of at least 12 (from there the usual passes run over
// blocks long enough for vector code), if that leaves at least 8 columns and needs only
// dedicated radices. (12 rather than 16 keeps 1200 = 3 · 4 · 10 · 10 at 100 columns, measured
// about 10 % faster than 10 columns of 120.)
void FillColumnForm(TPlan& plan)
{
    const auto& f = plan.factors;
    std::size_t t = 0, S = 1;
    while (t < f.size() && S < 12) {
        if (!IsDedicated(static_cast<std::size_t>(f[t])))
            return;
        S *= static_cast<std::size_t>(f[t]);
        ++t;
    }
    const std::size_t B = plan.n / S;
    if (S < 12 || B < 8 || t < 2)
        return;
    plan.columnPasses = t;
    plan.columnS = S;
    plan.columnB = B;
    // Rows of the first pass's groups: the digit reversal of the S-point transform.
    std::vector<std::size_t> weight(t);
    std::size_t prod = 1;
    for (std::size_t i = t; i-- > 0;) {
        weight[i] = prod;
        prod *= static_cast<std::size_t>(f[i]);
    }
    const std::size_t groups = S / static_cast<std::size_t>(f[0]);
    plan.columnGroupStart.resize(groups);
    std::vector<int> digit(t, 0);
    std::size_t row = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        plan.columnGroupStart[g] = static_cast<uint32_t>(row);
        for (std::size_t i = 1; i < t; ++i) {
            row += weight[i];
            if (++digit[i] < f[i])
                break;
            digit[i] = 0;
            row -= weight[i] * static_cast<std::size_t>(f[i]);
        }
    }
    // Column c = Σ d_i·P_i over the later digits (the last one fastest); its block in the usual
    // layout counts the same digits with the first of them fastest.
    plan.blockOfColumn.resize(B);
    const std::size_t m = f.size();
    std::vector<int> d(m, 0);
    for (std::size_t c = 0; c < B; ++c) {
        std::size_t block = 0, w = 1;
        for (std::size_t i = t; i < m; ++i) {
            block += static_cast<std::size_t>(d[i]) * w;
            w *= static_cast<std::size_t>(f[i]);
        }
        plan.blockOfColumn[c] = static_cast<uint32_t>(block);
        for (std::size_t i = m; i-- > t;) {
            if (++d[i] < f[i])
                break;
            d[i] = 0;
        }
    }
    plan.columnWidth = (B + 7) / 8 * 8;
    // Rows a power of two apart would share cache sets; a little padding spreads them.
    plan.columnLd = plan.columnWidth + ((plan.columnWidth * sizeof(float)) % 1024 == 0 ? 16 : 0);
    // Zeros in the extra columns stay zeros through the passes (no NaN, no subnormal).
    plan.colRe.assign(S * plan.columnLd, 0.0f);
    plan.colIm.assign(S * plan.columnLd, 0.0f);
}

void FillPasses(TPlan& plan)
{
    const std::size_t n = plan.n;
    const auto& f = plan.factors;
    plan.re.resize(n);
    plan.im.resize(n);
    const std::size_t m = f.size();
    if (m == 0)
        return;

    // Working position j = q0 + f0·(q1 + f1·(q2 + …)) holds input index Σ qi·Pi with
    // Pi = f(i+1)·…·f(m−1): the digits reversed.
    std::vector<std::size_t> weight(m);
    std::size_t prod = 1;
    for (std::size_t i = m; i-- > 0;) {
        weight[i] = prod;
        prod *= static_cast<std::size_t>(f[i]);
    }
    plan.firstStride = weight[0];
    const std::size_t groups = n / static_cast<std::size_t>(f[0]);
    plan.groupStart.resize(groups);
    std::vector<int> digit(m, 0);
    std::size_t index = 0;
    for (std::size_t b = 0; b < groups; ++b) {
        plan.groupStart[b] = static_cast<uint32_t>(index);
        for (std::size_t i = 1; i < m; ++i) {
            index += weight[i];
            if (++digit[i] < f[i])
                break;
            digit[i] = 0;
            index -= weight[i] * static_cast<std::size_t>(f[i]);
        }
    }

    // Every pass's twiddles are n-th roots of unity: w_span^k = w_n^(k·n/span).
    std::vector<double> rootRe, rootIm;
    UnitRoots(n, n, rootRe, rootIm);
    std::size_t sofar = 1;
    for (std::size_t i = 0; i < m; ++i) {
        TPass p;
        p.radix = f[i];
        p.sofar = sofar;
        p.span = sofar * static_cast<std::size_t>(f[i]);
        p.remain = n / p.span;
        const std::size_t r = static_cast<std::size_t>(f[i]);
        // A dedicated first pass needs none: its twiddles are all 1.
        if (i > 0 || !IsDedicated(r)) {
            p.twRe.resize((r - 1) * sofar);
            p.twIm.resize((r - 1) * sofar);
            for (std::size_t q = 1; q < r; ++q) {
                for (std::size_t g = 0; g < sofar; ++g) {
                    const std::size_t k = (g * q) % p.span * p.remain;
                    p.twRe[(q - 1) * sofar + g] = static_cast<float>(rootRe[k]);
                    p.twIm[(q - 1) * sofar + g] = static_cast<float>(rootIm[k]);
                }
            }
        }
        if (!IsDedicated(r)) {
            p.cosTab.resize(r);
            p.sinTab.resize(r);
            for (std::size_t k = 0; k < r; ++k) {
                const double angle =
                    2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(r);
                p.cosTab[k] = std::cos(angle);
                p.sinTab[k] = std::sin(angle);
            }
        }
        plan.passes.push_back(std::move(p));
        sofar *= r;
    }
    FillColumnForm(plan);
}

// The passes of a mixed-radix plan over `in`; the result is left in plan.re and plan.im.
void RunColumns(TPlan& plan, const float* in)
{
    switch (plan.factors.front()) {
    case 2:
        ColumnFirstPass<2>(in, plan);
        break;
    case 3:
        ColumnFirstPass<3>(in, plan);
        break;
    case 4:
        ColumnFirstPass<4>(in, plan);
        break;
    case 5:
        ColumnFirstPass<5>(in, plan);
        break;
    case 8:
        ColumnFirstPass<8>(in, plan);
        break;
    default:
        ColumnFirstPass<10>(in, plan);
        break;
    }
    for (std::size_t i = 1; i < plan.columnPasses; ++i) {
        const TPass& p = plan.passes[i];
        switch (p.radix) {
        case 2:
            ColumnPass<2>(plan, p);
            break;
        case 3:
            ColumnPass<3>(plan, p);
            break;
        case 4:
            ColumnPass<4>(plan, p);
            break;
        case 5:
            ColumnPass<5>(plan, p);
            break;
        case 8:
            ColumnPass<8>(plan, p);
            break;
        default:
            ColumnPass<10>(plan, p);
            break;
        }
    }
    ColumnsToBlocks(plan);
}

// The passes of a mixed-radix plan over `in`, n complex values as pairs of floats (real,
// imaginary). Without `out` the result is left in plan.re and plan.im; with it, it goes to
// `out` (which may be the input) as complex values.
OSTIV_VECTOR_CLONES void RunMixed(TPlan& plan, const float* in, TComplex* out = nullptr)
{
    const int r0 = plan.factors.front();
    std::size_t firstUsual = 1;
    if (plan.columnPasses > 0) {
        RunColumns(plan, in);
        firstUsual = plan.columnPasses;
    } else {
        switch (r0) {
        case 2:
            FirstPass<2>(in, plan);
            break;
        case 3:
            FirstPass<3>(in, plan);
            break;
        case 4:
            FirstPass<4>(in, plan);
            break;
        case 5:
            FirstPass<5>(in, plan);
            break;
        case 8:
            FirstPass<8>(in, plan);
            break;
        case 10:
            FirstPass<10>(in, plan);
            break;
        default: {
            // Plain digit reversal, then the odd pass with unit twiddles.
            const std::size_t stride = plan.firstStride;
            for (std::size_t b = 0; b < plan.groupStart.size(); ++b) {
                const float* src = in + 2 * plan.groupStart[b];
                for (std::size_t q = 0; q < static_cast<std::size_t>(r0); ++q) {
                    plan.re[b * static_cast<std::size_t>(r0) + q] = src[2 * q * stride];
                    plan.im[b * static_cast<std::size_t>(r0) + q] = src[2 * q * stride + 1];
                }
            }
            OddPass(plan, plan.passes.front());
        }
        }
    }
    std::size_t lastInWork = plan.passes.size();
    if (out != nullptr && firstUsual < lastInWork &&
        IsDedicated(std::size_t(plan.passes.back().radix)))
        --lastInWork; // done below, straight into `out`
    for (std::size_t i = firstUsual; i < lastInWork; ++i) {
        const TPass& p = plan.passes[i];
        switch (p.radix) {
        case 2:
            Pass<2>(plan, p);
            break;
        case 3:
            Pass<3>(plan, p);
            break;
        case 4:
            Pass<4>(plan, p);
            break;
        case 5:
            Pass<5>(plan, p);
            break;
        case 8:
            Pass<8>(plan, p);
            break;
        case 10:
            Pass<10>(plan, p);
            break;
        default:
            OddPass(plan, p);
        }
    }
    if (out == nullptr)
        return;
    if (lastInWork == plan.passes.size()) {
        const float* __restrict re = plan.re.data();
        const float* __restrict im = plan.im.data();
        for (std::size_t i = 0; i < plan.n; ++i)
            out[i] = {re[i], im[i]};
        return;
    }
    const TPass& p = plan.passes.back();
    switch (p.radix) {
    case 2:
        Pass<2, true>(plan, p, out);
        break;
    case 3:
        Pass<3, true>(plan, p, out);
        break;
    case 4:
        Pass<4, true>(plan, p, out);
        break;
    case 5:
        Pass<5, true>(plan, p, out);
        break;
    case 8:
        Pass<8, true>(plan, p, out);
        break;
    default:
        Pass<10, true>(plan, p, out);
        break;
    }
}

std::unique_ptr<TPlan> MakeMixedPlan(std::size_t n)
{
    auto plan = std::make_unique<TPlan>();
    plan->n = n;
    plan->factors = FftFactors(n);
    FillPasses(*plan);
    return plan;
}

// Chirp-z (Bluestein): with w[j] = e^(−πi·j²/n), jk = (j² + k² − (k − j)²)/2 turns the transform
// into w[k]·Σ (x[j]·w[j])·conj(w[k − j]), a convolution done as a cyclic one of smooth length m.
std::unique_ptr<TPlan> MakeChirpPlan(std::size_t n, std::size_t m)
{
    auto plan = std::make_unique<TPlan>();
    plan->n = n;
    plan->factors = FftFactors(n);
    plan->chirp = std::make_unique<TChirp>();
    TChirp& c = *plan->chirp;
    c.inner = MakeMixedPlan(m);
    c.re.resize(n);
    c.im.resize(n);
    const uint64_t twoN = 2 * static_cast<uint64_t>(n);
    for (std::size_t j = 0; j < n; ++j) {
        // j² mod 2n keeps the angle exact; j < 2^31, so j² fits.
        const uint64_t jj = static_cast<uint64_t>(j);
        const uint64_t sq = (jj * jj) % twoN;
        const double angle = -std::numbers::pi * static_cast<double>(sq) / static_cast<double>(n);
        c.re[j] = static_cast<float>(std::cos(angle));
        c.im[j] = static_cast<float>(std::sin(angle));
    }
    // Kernel conj(w[j]) at j and m − j, transformed once, with the 1/m of the inverse folded in.
    c.work.assign(m, TComplex{});
    c.work[0] = {c.re[0], -c.im[0]};
    for (std::size_t j = 1; j < n; ++j) {
        c.work[j] = {c.re[j], -c.im[j]};
        c.work[m - j] = c.work[j];
    }
    RunMixed(*c.inner, Floats(c.work.data()));
    c.kernelRe.resize(m);
    c.kernelIm.resize(m);
    const float scale = 1.0f / static_cast<float>(m);
    for (std::size_t k = 0; k < m; ++k) {
        c.kernelRe[k] = c.inner->re[k] * scale;
        c.kernelIm[k] = c.inner->im[k] * scale;
    }
    return plan;
}

void RunChirp(TPlan& plan, const TComplex* in, TComplex* out)
{
    TChirp& c = *plan.chirp;
    TPlan& inner = *c.inner;
    const std::size_t n = plan.n;
    const std::size_t m = inner.n;
    TComplex* __restrict w = c.work.data();
    const float* __restrict cr = c.re.data();
    const float* __restrict ci = c.im.data();
    for (std::size_t j = 0; j < n; ++j) {
        const float xr = in[j].Re, xi = in[j].Im;
        w[j] = {xr * cr[j] - xi * ci[j], xr * ci[j] + xi * cr[j]};
    }
    std::fill(w + n, w + m, TComplex{});
    RunMixed(inner, Floats(w));
    // Product with the kernel, conjugated: the forward passes of conj(Y) give m·conj(y), the
    // inverse transform without a second set of passes.
    {
        const float* __restrict ar = inner.re.data();
        const float* __restrict ai = inner.im.data();
        const float* __restrict kr = c.kernelRe.data();
        const float* __restrict ki = c.kernelIm.data();
        for (std::size_t k = 0; k < m; ++k)
            w[k] = {ar[k] * kr[k] - ai[k] * ki[k], -(ar[k] * ki[k] + ai[k] * kr[k])};
    }
    RunMixed(inner, Floats(w));
    const float* __restrict yr = inner.re.data();
    const float* __restrict yi = inner.im.data();
    for (std::size_t k = 0; k < n; ++k) {
        // conj(y[k])·w[k]
        const float vr = yr[k], vi = -yi[k];
        out[k] = {vr * cr[k] - vi * ci[k], vr * ci[k] + vi * cr[k]};
    }
}

std::unique_ptr<TPlan> MakePlan(std::size_t n, TFftMethod method)
{
    if (method == TFftMethod::Automatic) {
        // The chirp-z transform only where it is cheaper: lengths with a large prime factor.
        const std::vector<int> f = FftFactors(n);
        method = TFftMethod::MixedRadix;
        if (!f.empty() && !IsDedicated(static_cast<std::size_t>(f.front())) &&
            ChirpCost(ChirpLength(n)) < MixedCost(n))
            method = TFftMethod::ChirpZ;
    }
    if (method == TFftMethod::ChirpZ && n > 1)
        return MakeChirpPlan(n, ChirpLength(n));
    return MakeMixedPlan(n);
}

// A few plans per thread: the spectrum and the band intensities of one range share a length.
TPlan& PlanFor(std::size_t n, TFftMethod method)
{
    constexpr std::size_t kCached = 6;
    thread_local std::vector<std::unique_ptr<TPlan>> cache;
    for (std::size_t i = 0; i < cache.size(); ++i) {
        TPlan& p = *cache[i];
        if (p.n == n && (method == TFftMethod::Automatic || method == p.method)) {
            std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                        cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return *cache.front();
        }
    }
    auto plan = MakePlan(n, method);
    plan->method = plan->chirp ? TFftMethod::ChirpZ : TFftMethod::MixedRadix;
    if (cache.size() == kCached)
        cache.pop_back();
    cache.insert(cache.begin(), std::move(plan));
    return *cache.front();
}

void Run(TPlan& plan, const TComplex* in, TComplex* out)
{
    const std::size_t n = plan.n;
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    if (plan.chirp) {
        RunChirp(plan, in, out);
        return;
    }
    RunMixed(plan, Floats(in), out);
}

// Split of the half-length transform into the spectrum of a real sequence of even length n:
// with Z the transform of z[j] = x[2j] + i·x[2j+1] and h = n/2,
// X[k] = (Z[k] + conj(Z[h−k]))/2 − i·e^(−2πik/n)·(Z[k] − conj(Z[h−k]))/2.
struct TRealSplit
{
    std::size_t n = 0;
    TFloats twRe, twIm; // e^(−2πik/n), k = 0 … n/4
    std::vector<TComplex, TLineAllocator<TComplex>> half;
};

TRealSplit& SplitFor(std::size_t n)
{
    thread_local TRealSplit split;
    if (split.n != n) {
        split.n = n;
        const std::size_t h = n / 2;
        std::vector<double> rootRe, rootIm;
        UnitRoots(n, h / 2 + 1, rootRe, rootIm);
        split.twRe.assign(rootRe.begin(), rootRe.end());
        split.twIm.assign(rootIm.begin(), rootIm.end());
        split.half.resize(h);
    }
    return split;
}

// The split of the half-length transform into bins 0 to h of the real sequence (see TRealSplit).
// Bins k and h − k come from the same pair Z[k], Z[h − k]. Each half of the bins is its own
// loop that stores forwards and reads the pair's partner backwards: the vectoriser handles that
// form, where one loop storing both bins stayed scalar and took as long as the transform.
OSTIV_VECTOR_CLONES void SplitRealBins(const float* __restrict zr, const float* __restrict zi,
                                       const float* __restrict twr, const float* __restrict twi,
                                       TComplex* __restrict out, std::size_t h)
{
    out[0] = {zr[0] + zi[0], 0};
    out[h] = {zr[0] - zi[0], 0};
    float* __restrict o = &out->Re;
    // Bins 1 … h/2: e = (Z[k] + conj(Z[l]))/2, o = (Z[k] − conj(Z[l]))/2, X[k] = e − i·w·o.
    for (std::size_t k = 1; k <= h / 2; ++k) {
        const std::size_t l = h - k;
        const float ar = zr[k], ai = zi[k], br = zr[l], bi = zi[l];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float or_ = 0.5f * (ar - br), oi = 0.5f * (ai + bi);
        const float wr = twr[k], wi = twi[k];
        const float tr = wr * or_ - wi * oi, ti = wr * oi + wi * or_;
        o[2 * k] = er + ti;
        o[2 * k + 1] = ei - tr;
    }
    // Bins h/2 + 1 … h − 1, l = h − k: even part conj(e), odd part −conj(o), twiddle
    // −conj(w), so the product is conj(w·o) and X[l] = conj(e) − i·conj(w·o).
    for (std::size_t l = h / 2 + 1; l < h; ++l) {
        const std::size_t k = h - l;
        const float ar = zr[k], ai = zi[k], br = zr[l], bi = zi[l];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float or_ = 0.5f * (ar - br), oi = 0.5f * (ai + bi);
        const float wr = twr[k], wi = twi[k];
        const float tr = wr * or_ - wi * oi, ti = wr * oi + wi * or_;
        o[2 * l] = er - ti;
        o[2 * l + 1] = -ei - tr;
    }
}

} // namespace

std::vector<int> FftFactors(std::size_t n)
{
    std::vector<int> f;
    std::size_t rest = n;
    if (rest == 0)
        return f;
    for (int radix : {10, 8, 5, 4, 3, 2}) {
        while (rest % static_cast<std::size_t>(radix) == 0) {
            f.push_back(radix);
            rest /= static_cast<std::size_t>(radix);
        }
    }
    if (!f.empty() && f.back() == 2) {
        const auto eight = std::find(f.rbegin() + 1, f.rend(), 8);
        if (eight != f.rend()) {
            *eight = 4;
            f.back() = 4;
        }
    }
    if (rest > 1) {
        const auto limit = static_cast<std::size_t>(std::sqrt(static_cast<double>(rest)));
        for (std::size_t b = 2; b <= limit; ++b) {
            while (rest % b == 0) {
                f.push_back(static_cast<int>(b));
                rest /= b;
            }
        }
        if (rest > 1)
            f.push_back(static_cast<int>(rest));
    }
    std::reverse(f.begin(), f.end());
    return f;
}

TFftMethod FftMethod(std::size_t n)
{
    if (n < 2)
        return TFftMethod::MixedRadix;
    return PlanFor(n, TFftMethod::Automatic).method;
}

void Fft(const TComplex* in, TComplex* out, std::size_t n, TFftMethod method)
{
    if (n == 0)
        return;
    Run(PlanFor(n, method), in, out);
}

void FftReal(const float* in, TComplex* out, std::size_t n)
{
    if (n == 0)
        return;
    if (n % 2 != 0 || n < 4) {
        // Odd lengths have no half-length form: the full transform of the real values.
        thread_local std::vector<TComplex, TLineAllocator<TComplex>> full;
        full.resize(n);
        for (std::size_t j = 0; j < n; ++j)
            full[j] = {in[j], 0};
        Run(PlanFor(n, TFftMethod::Automatic), full.data(), full.data());
        std::copy_n(full.data(), n / 2 + 1, out);
        return;
    }
    const std::size_t h = n / 2;
    TRealSplit& split = SplitFor(n);
    TPlan& plan = PlanFor(h, TFftMethod::Automatic);
    const float* zr;
    const float* zi;
    if (h == 1 || plan.chirp) {
        // z[j] = x[2j] + i·x[2j+1]
        TComplex* __restrict z = split.half.data();
        for (std::size_t j = 0; j < h; ++j)
            z[j] = {in[2 * j], in[2 * j + 1]};
        Run(plan, z, z);
        // Split arrays from the packed result, so both paths read alike below.
        thread_local TFloats sr, si;
        sr.resize(h);
        si.resize(h);
        for (std::size_t k = 0; k < h; ++k)
            sr[k] = z[k].Re, si[k] = z[k].Im;
        zr = sr.data();
        zi = si.data();
    } else {
        // The real values, taken in pairs, are z already.
        RunMixed(plan, in);
        zr = plan.re.data();
        zi = plan.im.data();
    }
    SplitRealBins(zr, zi, split.twRe.data(), split.twIm.data(), out, h);
}

} // namespace ostiv
