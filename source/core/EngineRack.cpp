/*
 * Fills the processor's two engine tables, one for delays and one for reverbs, so that a flavor
 * number picks its engine by plain indexing.
 */
#include "PluginProcessor.h"

#include "engines/ColdRack.h"
#include "engines/MagneticDrum.h"
#include "engines/ModernSpace.h"
#include "engines/PedalDigital.h"
#include "engines/PlateVerb.h"
#include "engines/ShimmerVerb.h"
#include "engines/SpringVerb.h"
#include "engines/TapeEcho.h"
#include "engines/TapeWitness.h"
#include "engines/VaultDelay.h"
#include "engines/VelvetHall.h"

// One instance of each engine for the processor's whole life, indexed by flavor.
void RevenantProcessor::createEngines()
{
    // Flavors count from 1 and slot 0 gets no engine here. Reordering these lines' indices would
    // change which engine an existing flavor number selects.
    delayEngines[1] = std::make_unique<TapeEcho>();
    delayEngines[2] = std::make_unique<PedalDigital>();
    delayEngines[3] = std::make_unique<MagneticDrum>();
    delayEngines[4] = std::make_unique<TapeWitness>();
    delayEngines[5] = std::make_unique<ColdRack>();
    delayEngines[6] = std::make_unique<VaultDelay>();

    // Reverbs are numbered independently of the delays, so the same number means a different
    // engine in each table.
    reverbEngines[1] = std::make_unique<VelvetHall>();
    reverbEngines[2] = std::make_unique<ModernSpace>();
    reverbEngines[3] = std::make_unique<ShimmerVerb>();
    reverbEngines[4] = std::make_unique<PlateVerb>();
    reverbEngines[5] = std::make_unique<SpringVerb>();
}
