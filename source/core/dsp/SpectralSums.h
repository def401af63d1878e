#pragma once

#include <cstddef>

// Sums of complex products over partitions, the bulk of the far convolution's
// work. Spectra are held as split parts: real at a pointer, imaginary `stride`
// floats after it. Called from the far worker only; no allocation.
namespace spectral
{
struct ProductSums
{
    const float* const* x = nullptr; // the input spectrum for each partition
    const float* const* h[2] {}; // each kernel's spectrum for each partition
    float* re[2] {};
    float* im[2] {};
    int kernels = 1; // 1 or 2: both kernels read each input spectrum once
    int parts = 0;
    size_t stride = 0; // every array is padded to it; a multiple of 8 for the fast build
    bool accumulate = false; // add to re/im instead of overwriting them
};

// re_j[i] (+)= sum over p < parts of x[p][i] * h[j][p][i], for every bin of
// the padded stride. With no parts and no accumulate, the sums are zero.
// Uses AVX2/FMA where the processor has them.
void sumProducts (const ProductSums& s) noexcept;

// The same in plain C++ (the fallback), for checking the fast build.
void sumProductsPortable (const ProductSums& s) noexcept;
} // namespace spectral
