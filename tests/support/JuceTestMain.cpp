#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Tests run with a live message manager so processor code that posts to the
// message thread or builds components behaves as it does in a host.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
