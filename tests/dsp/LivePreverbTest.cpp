#include "core/dsp/LivePreverb.h"
#include "LiveTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace livetest;

namespace
{
constexpr double kRate = 48000.0;

// Runs x through the instance in place, cycling through the block sizes.
void runBlocks (LivePreverb& pv, Planar& x, const std::vector<int>& blocks, float wet, float dry)
{
    const int total = (int) x[0].size();
    const int nc = (int) x.size();
    size_t b = 0;
    for (int pos = 0; pos < total;)
    {
        const int n = std::min (blocks[b++ % blocks.size()], total - pos);
        float* ch[2] = { x[0].data() + pos, nc > 1 ? x[1].data() + pos : nullptr };
        pv.process (ch, nc, n, wet, dry, nullptr);
        pos += n;
    }
}

double maxError (const std::vector<float>& got, const std::vector<double>& want, int from = 0)
{
    double err = 0.0;
    for (size_t i = (size_t) from; i < got.size(); ++i)
        err = std::max (err, std::abs ((double) got[i] - want[i]));
    return err;
}

struct ConvolutionCase
{
    int channels;
    int kernelChannels;
    int kernelLength;
    int maxBlock; // sets where the far convolver starts
};

// A long stereo kernel reaches both far levels with the far section starting
// early or late; a mono kernel feeds both channels; a kernel
// shorter than the FIR never reaches a convolver at all.
const ConvolutionCase kCases[] = { { 2, 2, 17000, 128 }, { 2, 2, 17000, 4096 }, { 1, 1, 20000, 8192 }, { 2, 1, 3000, 512 }, { 1, 1, 40, 64 } };
constexpr int kSignalLength = 20000;

class LiveConvolutionEquivalence : public ::testing::TestWithParam<std::vector<int>>
{
};
} // namespace

TEST_P (LiveConvolutionEquivalence, MatchesDirectConvolutionOffline)
{
    const auto& blocks = GetParam();
    // The second pass starts the far fragments half a fragment into the
    // stream, so that their boundaries fall inside blocks, and its long
    // blocks at another turn than the first fragment (other convolvers hold
    // the first turns).
    for (const auto& cs : kCases)
        for (const bool staggered : { false, true })
        {
            const Planar kernel = randomKernel (cs.kernelChannels, cs.kernelLength, 1234u + (uint32_t) cs.kernelLength);
            const Planar input = randomSignal (cs.channels, kSignalLength, 99u, 0.1f);

            std::vector<std::unique_ptr<FarConvolver>> others;
            for (int i = 0; staggered && i < 5; ++i)
            {
                others.push_back (std::make_unique<FarConvolver>());
                ASSERT_TRUE (others.back()->prepare (512, 1, 1000, kRate));
            }
            if (staggered)
            {
                FarConvolver probe;
                ASSERT_TRUE (probe.prepare (512, 1, 1000, kRate));
                ASSERT_NE (probe.turn(), 0);
            }
            LivePreverb pv;
            pv.prepare (kRate, cs.maxBlock, cs.channels);
            if (staggered)
                pv.setFarPhase (pv.farFragmentSize() / 2);
            pv.setNonRealtime (true);
            ASSERT_TRUE (pv.loadKernel (ptrs (kernel).data(), cs.kernelChannels, cs.kernelLength, 500));
            EXPECT_TRUE (pv.kernelReady());

            Planar out = input;
            runBlocks (pv, out, blocks, 1.0f, 0.0f);

            for (int c = 0; c < cs.channels; ++c)
            {
                const auto want = convolve (input[(size_t) c], kernel[(size_t) std::min (c, cs.kernelChannels - 1)], kSignalLength);
                EXPECT_LT (maxError (out[(size_t) c], want), 1.0e-4) << "kernel " << cs.kernelLength << ", max block " << cs.maxBlock << ", channel " << c << ", staggered " << staggered;
            }
            EXPECT_EQ (pv.lateCycles(), 0u);
        }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes,
    LiveConvolutionEquivalence,
    ::testing::Values (std::vector<int> { 1 },
        std::vector<int> { 37 },
        std::vector<int> { 128 },
        std::vector<int> { 1000 },
        std::vector<int> { 4096 },
        std::vector<int> { 3, 64, 65, 1, 4096, 700, 63 }));

TEST (LivePreverb, EachKernelTapLandsAtItsOwnDelay)
{
    // Taps either side of the head/convolver boundary and at the very end.
    const int length = 5000;
    const int taps[] = { 0, 5, 63, 64, 65, 4999 };
    Planar kernel (2, std::vector<float> (length, 0.0f));
    for (int t : taps)
        kernel[1][(size_t) t] = kernel[0][(size_t) t] = 0.1f + 0.0001f * (float) t;

    LivePreverb pv;
    pv.prepare (kRate, 512, 2);
    pv.setNonRealtime (true);
    ASSERT_TRUE (pv.loadKernel (ptrs (kernel).data(), 2, length, 0));

    Planar x (2, std::vector<float> (8000, 0.0f));
    const int at = 101;
    x[0][at] = x[1][at] = 1.0f;
    runBlocks (pv, x, { 37 }, 1.0f, 0.0f);

    for (int i = 0; i < 8000; ++i)
    {
        const int k = i - at;
        const bool isTap = std::find (std::begin (taps), std::end (taps), k) != std::end (taps);
        const float want = isTap ? 0.1f + 0.0001f * (float) k : 0.0f;
        ASSERT_NEAR (x[0][(size_t) i], want, 1.0e-5) << "sample " << i;
        ASSERT_NEAR (x[1][(size_t) i], want, 1.0e-5) << "sample " << i;
    }
}

TEST (LivePreverb, DryComesOutExactlyDryDelayLaterAndTheSwellLeadsIt)
{
    // 120 BPM "1/4" at 48 kHz with the pitch shifter's latency: the dry path
    // is delayed by the reported latency, so the swell (peak on the kernel's
    // last tap) arrives extra + 2048 samples before the dry sound.
    const int length = 24000;
    const int extra = 1204;
    const int dryDelay = extra + length + 2047;
    Planar kernel (2, std::vector<float> (length, 0.0f));
    kernel[0][length - 1] = kernel[1][length - 1] = 0.5f;

    for (int block : { 1, 37, 128, 1000, 4096 })
    {
        LivePreverb pv;
        pv.prepare (kRate, 4096, 2);
        pv.setNonRealtime (true);

        // Before any kernel only the delayed dry signal comes out.
        pv.setDryDelay (dryDelay);
        Planar x (2, std::vector<float> (30000, 0.0f));
        x[0][10] = x[1][10] = 0.5f;
        runBlocks (pv, x, { block }, 1.0f, 1.0f);
        for (int i = 0; i < 30000; ++i)
            ASSERT_EQ (x[0][(size_t) i], i == 10 + dryDelay ? 0.5f : 0.0f) << "block " << block << " sample " << i;

        ASSERT_TRUE (pv.loadKernel (ptrs (kernel).data(), 2, length, dryDelay));
        Planar y (2, std::vector<float> (60000, 0.0f));
        const int at = 1000;
        y[0][at] = y[1][at] = 0.5f;
        runBlocks (pv, y, { block }, 1.0f, 1.0f);
        for (int i = 0; i < 60000; ++i)
        {
            float want = 0.0f;
            if (i == at + length - 1)
                want = 0.25f;
            else if (i == at + dryDelay)
                want = 0.5f;
            ASSERT_NEAR (y[1][(size_t) i], want, 1.0e-6) << "block " << block << " sample " << i;
        }
        EXPECT_EQ (at + dryDelay - (at + length - 1), extra + 2048);
    }
}

TEST (LivePreverb, DryDelayIsLimitedToTheLine)
{
    LivePreverb pv;
    pv.prepare (8000.0, 16, 1);
    EXPECT_EQ (pv.dryLineCapacity(), 9 * 8000 + 16 + 8);
    pv.setDryDelay (1 << 30);
    EXPECT_EQ (pv.getDryDelay(), pv.dryLineCapacity() - 1);

    // The longest delay still reads the sample written capacity - 1 ago.
    std::vector<float> x ((size_t) pv.dryLineCapacity() + 10, 0.0f);
    x[3] = 0.5f;
    float* ch[1] = { x.data() };
    pv.process (ch, 1, (int) x.size(), 0.0f, 1.0f, nullptr);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (x[i], i == (size_t) (3 + pv.dryLineCapacity() - 1) ? 0.5f : 0.0f) << i;
}

TEST (LivePreverb, GainsRampAcrossTheBlockAndPeaksAreSoftClipped)
{
    const int length = 300;
    Planar kernel (1, std::vector<float> (length, 0.0f));
    kernel[0][0] = 0.5f;

    LivePreverb pv;
    pv.prepare (kRate, 256, 1);
    pv.setNonRealtime (true);
    ASSERT_TRUE (pv.loadKernel (ptrs (kernel).data(), 1, length, 0));

    std::vector<float> x (100, 0.5f);
    float* ch[1] = { x.data() };
    pv.process (ch, 1, 100, 0.0f, 0.0f, nullptr); // first block: no ramp
    for (float v : x)
        EXPECT_EQ (v, 0.0f);

    std::fill (x.begin(), x.end(), 0.5f);
    pv.process (ch, 1, 100, 1.0f, 0.0f, nullptr); // wet 0 -> 1 over the block
    for (int j = 0; j < 100; ++j)
        EXPECT_NEAR (x[(size_t) j], 0.25f * (float) j / 100.0f, 1.0e-6);

    // Dry only: values beyond +-0.8 bend towards +-1, smaller ones pass.
    std::fill (x.begin(), x.end(), 0.0f);
    pv.process (ch, 1, 100, 0.0f, 1.0f, nullptr); // ramp to dry only
    const float in[] = { 0.5f, 0.8f, 1.0f, -1.0f, 3.0f, -50.0f };
    for (float v : in)
    {
        float s = v;
        float* one[1] = { &s };
        pv.process (one, 1, 1, 0.0f, 1.0f, nullptr);
        const float want = std::abs (v) <= 0.8f ? v : std::copysign (0.8f + 0.2f * std::tanh ((std::abs (v) - 0.8f) * 5.0f), v);
        EXPECT_NEAR (s, want, 1.0e-6) << v;
        EXPECT_LE (std::abs (s), 1.0f);
    }
}

TEST (LivePreverb, SeparateFeedIsConvolvedWhileTheInputIsDelayed)
{
    const int length = 1000;
    const Planar kernel = randomKernel (2, length, 7u);
    const Planar input = randomSignal (2, 6000, 5u, 0.1f);
    const Planar feed = randomSignal (2, 6000, 6u, 0.1f);

    LivePreverb pv;
    pv.prepare (kRate, 512, 2);
    pv.setNonRealtime (true);
    ASSERT_TRUE (pv.loadKernel (ptrs (kernel).data(), 2, length, 300));

    Planar out = input;
    for (int pos = 0; pos < 6000; pos += 200)
    {
        float* ch[2] = { out[0].data() + pos, out[1].data() + pos };
        const float* fd[2] = { feed[0].data() + pos, feed[1].data() + pos };
        pv.process (ch, 2, 200, 0.5f, 0.7f, fd);
    }
    for (int c = 0; c < 2; ++c)
    {
        const auto wet = convolve (feed[(size_t) c], kernel[(size_t) c], 6000);
        for (int i = 0; i < 6000; ++i)
        {
            const double dry = i >= 300 ? input[(size_t) c][(size_t) (i - 300)] : 0.0;
            ASSERT_NEAR (out[(size_t) c][(size_t) i], 0.5 * wet[(size_t) i] + 0.7 * dry, 1.0e-5) << i;
        }
    }
}

TEST (LivePreverb, RejectsUnusableKernelsAndClearsBackToDry)
{
    LivePreverb pv;
    pv.prepare (kRate, 64, 2);
    const Planar k = randomKernel (2, 500, 3u);
    auto p = ptrs (k);
    EXPECT_EQ (pv.buildKernel (nullptr, 2, 500), nullptr);
    EXPECT_EQ (pv.buildKernel (p.data(), 2, 0), nullptr);
    EXPECT_EQ (pv.buildKernel (p.data(), 0, 500), nullptr);
    EXPECT_EQ (LivePreverb().buildKernel (p.data(), 2, 500), nullptr); // not prepared

    // Kernels built for another layout are refused.
    LivePreverb mono, bigBlocks;
    mono.prepare (kRate, 64, 1);
    bigBlocks.prepare (kRate, 2048, 2);
    EXPECT_FALSE (pv.installKernel (mono.buildKernel (p.data(), 2, 500), 0));
    EXPECT_FALSE (pv.installKernel (bigBlocks.buildKernel (p.data(), 2, 500), 0));
    EXPECT_FALSE (pv.kernelReady());

    ASSERT_TRUE (pv.loadKernel (p.data(), 2, 500, 0));
    pv.clearKernel();
    EXPECT_FALSE (pv.kernelReady());
    Planar x = randomSignal (2, 256, 4u, 0.1f);
    const Planar in = x;
    runBlocks (pv, x, { 64 }, 1.0f, 1.0f);
    EXPECT_EQ (x, in); // dry delay 0, no wet
}

TEST (LivePreverb, LateTailPartitionsInRealTimeRecoverOnceBouncedOffline)
{
    // Processing faster than real time starves the tail threads: late cycles
    // are skipped (never waited for, never stopping the convolver), and an
    // offline pass afterwards is exact again once the history has refilled.
    const int length = 30000;
    const Planar kernel = randomKernel (2, length, 11u);
    const int total = 400000;
    const Planar input = randomSignal (2, total, 12u, 0.1f);

    LivePreverb pv;
    pv.prepare (kRate, 256, 2);
    ASSERT_TRUE (pv.loadKernel (ptrs (kernel).data(), 2, length, 0));

    Planar out = input;
    const int switchAt = total - 60000;
    for (int pos = 0; pos < total; pos += 256)
    {
        pv.setNonRealtime (pos >= switchAt);
        float* ch[2] = { out[0].data() + pos, out[1].data() + pos };
        pv.process (ch, 2, std::min (256, total - pos), 1.0f, 0.0f, nullptr);
    }

    const int from = switchAt + length + 2 * 8192;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < total; i += 97)
        {
            double want = 0.0;
            for (int k = 0; k < length; ++k)
                want += (double) input[(size_t) c][(size_t) (i - k)] * kernel[(size_t) c][(size_t) k];
            ASSERT_NEAR (out[(size_t) c][(size_t) i], want, 1.0e-4) << "channel " << c << " sample " << i;
        }
    RecordProperty ("lateCycles", (int) pv.lateCycles());
}

// Two instances sharing one far convolver: the second only feeds its dry
// line, then gets a kernel part-way through a long block and is processed
// from then on. Its far part comes from the shared input spectra, so once it
// has settled it matches an instance that had the kernel all along; the first
// instance is undisturbed throughout.
TEST (LivePreverb, KernelInASharedSlotIsExactOnceSettled)
{
    const int length = 30000, total = 90000, installAt = 41000 + 173;
    const Planar k1 = randomKernel (2, length, 17u), k2 = randomKernel (2, length, 19u);
    const Planar input = randomSignal (2, total, 18u, 0.1f);

    FarConvolver far;
    LivePreverb a, b, refA, refB;
    a.prepare (kRate, 512, 2, &far, 0);
    b.prepare (kRate, 512, 2, &far, 1);
    ASSERT_TRUE (far.prepare (LivePreverb::farFragmentFor (kRate, 512), 2, LivePreverb::maxFarTaps (kRate, 512), kRate));
    far.setNonRealtime (true);
    ASSERT_TRUE (a.loadKernel (ptrs (k1).data(), 2, length, 300));
    b.setDryDelay (300);
    for (auto* ref : { &refA, &refB })
    {
        ref->prepare (kRate, 512, 2);
        ref->setNonRealtime (true);
    }
    ASSERT_TRUE (refA.loadKernel (ptrs (k1).data(), 2, length, 300));
    ASSERT_TRUE (refB.loadKernel (ptrs (k2).data(), 2, length, 300));

    Planar outA = input, outB = input, wantA = input, wantB = input;
    runBlocks (refA, wantA, { 512 }, 0.5f, 0.7f);
    runBlocks (refB, wantB, { 512 }, 0.5f, 0.7f);

    bool installed = false;
    for (int pos = 0; pos < total;)
    {
        // The owner of a shared convolver hands over at most one fragment a step.
        const int n = std::min ({ 173, total - pos, far.fragmentSize() - far.position() });
        if (! installed && pos + n > installAt)
        {
            ASSERT_TRUE (b.loadKernel (ptrs (k2).data(), 2, length, 300));
            installed = true;
        }
        float* ca[2] = { outA[0].data() + pos, outA[1].data() + pos };
        float* cb[2] = { outB[0].data() + pos, outB[1].data() + pos };
        far.stage (ca, 2, 0, n);
        a.process (ca, 2, n, 0.5f, 0.7f, nullptr);
        if (installed)
            b.process (cb, 2, n, 0.5f, 0.7f, nullptr);
        else
            b.feedDryLine (cb, 2, n);
        far.advance (n);
        pos += n;
    }

    const int from = installAt + 173 + b.settleLength();
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < total; ++i)
            ASSERT_NEAR (outA[(size_t) c][(size_t) i], wantA[(size_t) c][(size_t) i], 1.0e-5) << "first instance, channel " << c << " sample " << i;
        for (int i = from; i < total; ++i)
            ASSERT_NEAR (outB[(size_t) c][(size_t) i], wantB[(size_t) c][(size_t) i], 1.0e-5) << "second instance, channel " << c << " sample " << i;
    }
    EXPECT_EQ (far.lateCycles(), 0u);
}
