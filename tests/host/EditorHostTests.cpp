#include "HostHarness.h"

#include <gtest/gtest.h>

#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Runs the host's message loop (which also drives the plug-in's timers) for a
// while, and ends with nothing queued: the hosting side's XEmbedComponent posts
// callbacks that hold a raw pointer to itself, so the host window must not be
// deleted while one of them waits.
void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Resident memory of this process in bytes.
long residentBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    // Freed blocks wait in AddressSanitizer's quarantine, so resident memory
    // grows by design there; its count of live heap bytes is what a leak moves.
    return (long) __sanitizer_get_current_allocated_bytes();
#else
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
#endif
}
} // namespace

// The window a DAW opens: shown on the desktop, resized by the host, closed and
// opened again many times. Nothing may crash, the size must stay in proportion
// and inside the limits, and repeated opening must not leave memory behind.
TEST (HostEditor, OpensResizesClosesAndReopensWithoutLeaking)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    HostedRevenant host;
    ASSERT_TRUE (host.load()) << host.error;
    ASSERT_TRUE (host.instance->hasEditor());

    const struct
    {
        int w, h; // what the host asks for
        int expectW, expectH; // what the window settles on
    } requests[] = { { 990, 564, 990, 564 }, { 2640, 1504, 2640, 1504 }, { 5000, 5000, 2640, 1504 }, { 100, 100, 660, 376 } };

    long settledMemory = 0;
    constexpr int rounds = 12;
    for (int round = 0; round < rounds; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (host.instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << round;
        EXPECT_EQ (editor->getWidth(), 1320);
        EXPECT_EQ (editor->getHeight(), 752);
        editor->setOpaque (true);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        runMessageLoop (150);

        if (round < 2)
            for (auto& r : requests)
            {
                editor->setSize (r.w, r.h);
                runMessageLoop (80);
                EXPECT_NEAR (editor->getWidth(), r.expectW, 2) << r.w << "x" << r.h;
                EXPECT_NEAR (editor->getHeight(), r.expectH, 2) << r.w << "x" << r.h;
            }

        editor.reset();
        runMessageLoop (50);
        EXPECT_EQ (host.instance->getActiveEditor(), nullptr);
        // Let allocators settle over the first rounds before measuring.
        if (round == 3)
            settledMemory = residentBytes();
    }
    const long grown = residentBytes() - settledMemory;
    EXPECT_LT (grown, 6L * 1024 * 1024) << "memory grew by " << grown << " bytes over " << (rounds - 4) << " open/close rounds";

    // The instance still processes audio after all that.
    const auto out = host.run (2, 512, 4, 48000.0);
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.1f);
}
