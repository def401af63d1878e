#include "PluginProcessor.h"

// Links between the state document and the swell pipeline.

juce::var RevenantProcessor::writeEditVar() const { return juce::var (new juce::DynamicObject()); }
void RevenantProcessor::readEditVar (const juce::var&) {}
RevenantProcessor::SwellMarkers RevenantProcessor::swellMarkersForState() const { return {}; }
void RevenantProcessor::storePendingSwellMarkers (const SwellMarkers&, bool) {}
void RevenantProcessor::dropRenderedSwell() {}
void RevenantProcessor::requestSwellRender (bool) {}
