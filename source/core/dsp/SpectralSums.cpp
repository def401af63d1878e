/*
 * Adds up complex products of input and kernel spectra over the partitions, bin by bin.
 * sumProducts chooses the loop on each call: the AVX2/FMA one when the processor has both and the
 * stride is a multiple of 8, otherwise the portable one. Both write through the pointers in
 * ProductSums and keep nothing between calls.
 */
#include "core/dsp/SpectralSums.h"

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define REVENANT_SPECTRAL_AVX2 1
#endif

namespace spectral
{
namespace
{
#if REVENANT_SPECTRAL_AVX2
// Partition by partition over the whole spectrum: the long partitions'
// spectra come from memory, not cache, and reading them in long runs lets the
// processor stream them. With two kernels each input spectrum is read once.
template <int K>
__attribute__ ((target ("avx2,fma"))) void sumAvx2 (const ProductSums& s) noexcept
{
    const size_t st = s.stride;
    if (! s.accumulate)
        for (int k = 0; k < K; ++k)
        {
            std::fill (s.re[k], s.re[k] + st, 0.0f);
            std::fill (s.im[k], s.im[k] + st, 0.0f);
        }
    for (int p = 0; p < s.parts; ++p)
    {
        const float* xr = s.x[p];
        const float* xi = xr + st;
        const float* hr[K];
        for (int k = 0; k < K; ++k)
            hr[k] = s.h[k][p];
        // Eight bins at a time, so the stride must be a multiple of 8: 72 takes nine steps, while
        // 70 would run two floats past the end.
        for (size_t i = 0; i < st; i += 8)
        {
            const __m256 a = _mm256_loadu_ps (xr + i);
            const __m256 b = _mm256_loadu_ps (xi + i);
            for (int k = 0; k < K; ++k)
            {
                const __m256 c = _mm256_loadu_ps (hr[k] + i);
                const __m256 d = _mm256_loadu_ps (hr[k] + st + i);
                float* re = s.re[k] + i;
                float* im = s.im[k] + i;
                // The inner step adds a * c to the running sum and the outer one takes b * d away.
                // For (1 + 2i)(3 + 4i) the real sum gains 3 - 8 = -5 and the imaginary sum 4 + 6 =
                // 10.
                _mm256_storeu_ps (re, _mm256_fnmadd_ps (b, d, _mm256_fmadd_ps (a, c, _mm256_loadu_ps (re))));
                _mm256_storeu_ps (im, _mm256_fmadd_ps (b, c, _mm256_fmadd_ps (a, d, _mm256_loadu_ps (im))));
            }
        }
    }
}

// Reads false until this file's statics are initialised; a sum made before then takes the portable
// loop.
const bool haveAvx2 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#endif
} // namespace

void sumProductsPortable (const ProductSums& s) noexcept
{
    const size_t st = s.stride;
    for (int k = 0; k < s.kernels; ++k)
    {
        float* __restrict ar = s.re[k];
        float* __restrict ai = s.im[k];
        if (! s.accumulate)
        {
            std::fill (ar, ar + st, 0.0f);
            std::fill (ai, ai + st, 0.0f);
        }
        for (int p = 0; p < s.parts; ++p)
        {
            const float* __restrict xr = s.x[p];
            const float* __restrict xi = xr + st;
            const float* __restrict hr = s.h[k][p];
            const float* __restrict hi = hr + st;
            for (size_t i = 0; i < st; ++i)
            {
                ar[i] += xr[i] * hr[i] - xi[i] * hi[i];
                ai[i] += xr[i] * hi[i] + xi[i] * hr[i];
            }
        }
    }
}

void sumProducts (const ProductSums& s) noexcept
{
#if REVENANT_SPECTRAL_AVX2
    if (haveAvx2 && s.stride % 8 == 0)
    {
        if (s.kernels == 2)
            sumAvx2<2> (s);
        else
            sumAvx2<1> (s);
        return;
    }
#endif
    sumProductsPortable (s);
}
} // namespace spectral
