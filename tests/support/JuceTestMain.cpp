#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if JUCE_LINUX
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
// A test killed by a broken pipe otherwise leaves only the signal's name: say
// which thread wrote and from where, then die of it as before.
void reportBrokenPipe (int sig)
{
    char name[32] = "?";
    pthread_getname_np (pthread_self(), name, sizeof (name));
    const char head[] = "\nSIGPIPE on thread \"";
    [[maybe_unused]] auto w1 = ::write (STDERR_FILENO, head, sizeof (head) - 1);
    [[maybe_unused]] auto w2 = ::write (STDERR_FILENO, name, std::strlen (name));
    [[maybe_unused]] auto w3 = ::write (STDERR_FILENO, "\"\n", 2);
    void* frames[48];
    backtrace_symbols_fd (frames, backtrace (frames, 48), STDERR_FILENO);
    std::signal (sig, SIG_DFL);
    std::raise (sig);
}
} // namespace
#endif

// Tests run with a live message manager so processor code that posts to the
// message thread or builds components behaves as it does in a host.
int main (int argc, char** argv)
{
#if JUCE_LINUX
    void* warmUp[1];
    backtrace (warmUp, 1); // loads the unwinder now, not inside the handler
    std::signal (SIGPIPE, reportBrokenPipe);
#endif
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
