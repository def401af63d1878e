/*
 * Constructs the processor without preparing it and checks its reported name.
 */
#include "PluginProcessor.h"
#include <gtest/gtest.h>
TEST (SmokeRt, Constructs) { RevenantProcessor p; EXPECT_EQ (p.getName(), juce::String ("Osmund 12s Revenant")); }
