#include "core/dsp/OutputFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (OutputFilters, CutoffGlidesWithAFiftyMillisecondTimeConstant)
{
    OutputFilters f;
    f.prepare (48000.0, 20.0f, 20000.0f);
    std::vector<float> block (480, 0.0f);
    float* ch[] = { block.data() };
    for (int b = 0; b < 5; ++b) // 5 blocks of 10 ms
        f.process (ch, 1, 480, 100.0f, 20000.0f);
    const float expected = 20.0f + 80.0f * (1.0f - std::exp (-1.0f));
    EXPECT_NEAR (f.smoothedHpf(), expected, 0.01f);
    EXPECT_TRUE (f.hpfActive());
    EXPECT_FALSE (f.lpfActive());
}

TEST (OutputFilters, ActivityThresholds)
{
    struct Case
    {
        float hpf, lpf;
        bool hpOn, lpOn;
    };
    for (auto c : { Case { 20, 20000, false, false }, Case { 22, 19000, false, false }, Case { 22.1f, 18999, true, true } })
    {
        OutputFilters f;
        f.prepare (48000.0, c.hpf, c.lpf);
        EXPECT_EQ (f.hpfActive(), c.hpOn) << c.hpf;
        EXPECT_EQ (f.lpfActive(), c.lpOn) << c.lpf;
    }
}

TEST (OutputFilters, InactiveFiltersLeaveSamplesBitExactAndForgetTheirState)
{
    OutputFilters f;
    f.prepare (48000.0, 500.0f, 20000.0f);
    std::vector<float> x (256);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin ((float) i * 0.3f);
    auto y = x;
    float* ch[] = { y.data() };
    f.process (ch, 1, 256, 500.0f, 20000.0f);
    EXPECT_NE (y, x);
    f.prepare (48000.0, 20.0f, 20000.0f);
    y = x;
    f.process (ch, 1, 256, 20.0f, 20000.0f);
    EXPECT_EQ (y, x);
}
