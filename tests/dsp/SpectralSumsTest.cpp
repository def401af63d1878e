/*
 * Fills random spectra for each case, works out the expected sums with plain complex arithmetic in
 * double, then runs both functions on the same inputs through a ProductSums and compares them bin
 * by bin. The output buffers are rebuilt for each function, so the second never sees results from
 * the first.
 */
#include "core/dsp/SpectralSums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Both builds of the sums against a double-precision reference, over the
// shapes the far convolver uses: one or two kernels, no parts to many, an odd
// bin count inside a padded stride, overwriting and accumulating.
TEST (SpectralSums, BothBuildsMatchAReferenceForEveryShape)
{
    struct Case
    {
        int kernels, parts;
        size_t stride;
        bool accumulate;
    };
    // With no parts the sum is empty: the first case must overwrite the buffers with zeros, and
    // the second must leave their starting values as they were.
    const Case cases[] = { { 1, 0, 16, false }, { 2, 0, 16, true }, { 1, 1, 528, false }, { 2, 16, 528, false }, { 2, 29, 8208, true }, { 1, 7, 24, true } };

    uint32_t seed = 99u;
    const auto next = [&seed]
    {
        // Unsigned arithmetic wraps, and reading the result as signed and dividing by 2^31 gives
        // values from -1 to 1; 0x40000000 becomes 0.5. The fixed seed repeats the same data on
        // every run.
        seed = seed * 1664525u + 1013904223u;
        return (float) (int32_t) seed / 2147483648.0f;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kernels " << c.kernels << ", parts " << c.parts << ", stride " << c.stride);
        std::vector<std::vector<float>> x ((size_t) c.parts), h0 ((size_t) c.parts), h1 ((size_t) c.parts);
        std::vector<const float*> xp, hp0, hp1;
        for (int p = 0; p < c.parts; ++p)
        {
            for (auto* v : { &x[(size_t) p], &h0[(size_t) p], &h1[(size_t) p] })
                for (size_t i = 0; i < 2 * c.stride; ++i)
                    v->push_back (next());
            // Pointers are taken only after the vectors are full, since push_back may move their
            // storage.
            xp.push_back (x[(size_t) p].data());
            hp0.push_back (h0[(size_t) p].data());
            hp1.push_back (h1[(size_t) p].data());
        }
        std::vector<float> start (c.stride);
        for (auto& v : start)
            v = next();

        std::vector<double> wantRe[2], wantIm[2];
        for (int k = 0; k < c.kernels; ++k)
        {
            const auto& h = k == 0 ? h0 : h1;
            wantRe[k].assign (c.stride, 0.0);
            wantIm[k].assign (c.stride, 0.0);
            for (size_t i = 0; i < c.stride; ++i)
            {
                // The imaginary sum starts from the negated value, so mixing up the two
                // accumulators would show.
                double re = c.accumulate ? start[i] : 0.0, im = c.accumulate ? -start[i] : 0.0;
                for (int p = 0; p < c.parts; ++p)
                {
                    const double xr = x[(size_t) p][i], xi = x[(size_t) p][c.stride + i];
                    const double hr = h[(size_t) p][i], hi = h[(size_t) p][c.stride + i];
                    re += xr * hr - xi * hi;
                    im += xr * hi + xi * hr;
                }
                wantRe[k][i] = re;
                wantIm[k][i] = im;
            }
        }

        for (auto* sum : { &spectral::sumProducts, &spectral::sumProductsPortable })
        {
            std::vector<float> re[2], im[2];
            spectral::ProductSums s;
            s.x = xp.data();
            s.h[0] = hp0.data();
            s.h[1] = hp1.data();
            s.kernels = c.kernels;
            s.parts = c.parts;
            s.stride = c.stride;
            s.accumulate = c.accumulate;
            for (int k = 0; k < c.kernels; ++k)
            {
                // Prefilled even when not accumulating, so a function that adds where it should
                // overwrite fails the comparison.
                re[k] = start;
                im[k] = start;
                for (auto& v : im[k])
                    v = -v;
                s.re[k] = re[k].data();
                s.im[k] = im[k].data();
            }
            (*sum) (s);
            for (int k = 0; k < c.kernels; ++k)
                for (size_t i = 0; i < c.stride; ++i)
                {
                    // The tolerance grows with the number of terms added: 1e-5 for no parts, 3e-4
                    // for 29. The loop covers the whole stride, padding included.
                    ASSERT_NEAR (re[k][i], wantRe[k][i], 1.0e-5 * (1 + c.parts)) << "kernel " << k << " bin " << i;
                    ASSERT_NEAR (im[k][i], wantIm[k][i], 1.0e-5 * (1 + c.parts)) << "kernel " << k << " bin " << i;
                }
        }
    }
}
