#include "PluginProcessor.h"

#include "engines/MagneticDrum.h"
#include "engines/PedalDigital.h"
#include "engines/TapeEcho.h"
#include "engines/TapeWitness.h"

// One instance of each engine for the processor's whole life, indexed by flavor.
void RevenantProcessor::createEngines()
{
    delayEngines[1] = std::make_unique<TapeEcho>();
    delayEngines[2] = std::make_unique<PedalDigital>();
    delayEngines[3] = std::make_unique<MagneticDrum>();
    delayEngines[4] = std::make_unique<TapeWitness>();
}
