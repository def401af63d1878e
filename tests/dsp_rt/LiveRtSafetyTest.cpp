// Counts heap traffic on the audio thread by interposing the C allocator, so
// operator new/delete and any library (convolver, FFTW) allocation is seen.
// Sanitizers own the allocator: under them only the threading part runs.
#include "core/dsp/LiveSwitcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define LIVE_RT_COUNTS_ALLOCATIONS 0
#else
#define LIVE_RT_COUNTS_ALLOCATIONS 1
#endif

namespace
{
thread_local bool onAudioThread = false;
std::atomic<long> audioAllocs { 0 };
std::atomic<long> audioFrees { 0 };

[[maybe_unused]] inline void countAlloc() noexcept
{
    if (onAudioThread)
        audioAllocs.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#if LIVE_RT_COUNTS_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t n)
    {
        countAlloc();
        return __libc_malloc (n);
    }
    void* calloc (size_t a, size_t b)
    {
        countAlloc();
        return __libc_calloc (a, b);
    }
    void* realloc (void* p, size_t n)
    {
        countAlloc();
        return __libc_realloc (p, n);
    }
    void* memalign (size_t align, size_t n)
    {
        countAlloc();
        return __libc_memalign (align, n);
    }
    void* aligned_alloc (size_t align, size_t n)
    {
        countAlloc();
        return __libc_memalign (align, n);
    }
    int posix_memalign (void** out, size_t align, size_t n)
    {
        countAlloc();
        *out = __libc_memalign (align, n);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
    void free (void* p)
    {
        if (p != nullptr && onAudioThread)
            audioFrees.fetch_add (1, std::memory_order_relaxed);
        __libc_free (p);
    }
}
#endif

namespace
{
std::vector<std::vector<float>> decayingKernel (int length, uint32_t seed)
{
    std::vector<std::vector<float>> k (2, std::vector<float> ((size_t) length));
    uint32_t s = seed;
    for (auto& ch : k)
        for (int i = 0; i < length; ++i)
        {
            s = s * 1664525u + 1013904223u;
            ch[(size_t) i] = ((float) (int32_t) s / 2147483648.0f) * 0.02f * std::exp (-4.0f * (float) i / (float) length);
        }
    return k;
}
} // namespace

TEST (LiveRealtimeSafety, AudioSideNeverAllocatesOrFreesWhileKernelsChange)
{
#if LIVE_RT_COUNTS_ALLOCATIONS
    // The counter must see allocations on a flagged thread, or the test proves nothing.
    onAudioThread = true;
    void* probe = std::malloc (64);
    std::free (probe);
    onAudioThread = false;
    ASSERT_EQ (audioAllocs.exchange (0), 1);
    ASSERT_EQ (audioFrees.exchange (0), 1);
#endif

    constexpr int kBlock = 128;
    LiveSwitcher sw;
    sw.prepare (48000.0, kBlock, 2);

    std::atomic<bool> stop { false };
    std::atomic<int> handovers { 0 };
    std::atomic<long> blocks { 0 };

    std::thread audio ([&]
        {
        std::vector<float> l (kBlock), r (kBlock);
        float* ch[2] = { l.data(), r.data() };
        double phase = 0.0;
        int lastActive = sw.activeIndex();
        while (! stop.load())
        {
            for (int i = 0; i < kBlock; ++i)
            {
                l[(size_t) i] = r[(size_t) i] = 0.2f * (float) std::sin (phase);
                phase += 0.05;
            }
            // Offline and real-time modes alternate every 2000 blocks.
            const long b = blocks.load (std::memory_order_relaxed);
            onAudioThread = true;
            sw.setNonRealtime ((b / 2000) % 2 == 1);
            sw.process (ch, 2, kBlock, 0.8f, 0.5f, nullptr);
            if ((b % 977) == 500)
                sw.abandonCrossfade();
            onAudioThread = false;

            const int a = sw.activeIndex();
            if (a != lastActive)
                handovers.fetch_add (1);
            lastActive = a;
            blocks.fetch_add (1, std::memory_order_relaxed);
        } });

    auto waitForHandover = [&] (int target)
    {
        for (int i = 0; i < 4000 && handovers.load() < target; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    };

    int results[4] = {};
    int expectedHandovers = 0;
    for (int round = 0; round < 2; ++round)
    {
        const int length = round == 0 ? 4800 : 9600;
        const auto first = decayingKernel (length, 1u + (uint32_t) round);
        const float* p[2] = { first[0].data(), first[1].data() };
        results[(int) sw.install (p, 2, length, length + 2047)]++;
        for (int i = 0; i < 3; ++i)
        {
            const auto k = decayingKernel (length, 10u + (uint32_t) i);
            const float* q[2] = { k[0].data(), k[1].data() };
            results[(int) sw.install (q, 2, length, length + 2047)]++;
            waitForHandover (++expectedHandovers);
        }
        sw.setDryDelay (length + 3000);
        sw.releaseRetired();
    }
    stop.store (true);
    audio.join();

    EXPECT_EQ (results[(int) LiveSwitcher::InstallResult::newLength], 2);
    EXPECT_EQ (results[(int) LiveSwitcher::InstallResult::sameLength], 6);
    EXPECT_EQ (handovers.load(), 6);
#if LIVE_RT_COUNTS_ALLOCATIONS
    EXPECT_EQ (audioAllocs.load(), 0);
    EXPECT_EQ (audioFrees.load(), 0);
#endif
    RecordProperty ("blocks", (int) blocks.load());
    RecordProperty ("lateCycles", (int) sw.lateCycles());
}
