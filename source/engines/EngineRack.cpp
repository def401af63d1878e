/*
 * Builds one engine per flavor, prepares them together and lends out raw pointers by flavor number
 * while keeping ownership. The slots are filled once in the constructor, so a lookup only checks
 * the range and reads a slot.
 */
#include "engines/EngineRack.h"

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

EngineRack::EngineRack()
{
    // The index is the flavor number callers pass in, so changing it changes which engine a flavor
    // selects.
    delayEngines[1] = std::make_unique<TapeEcho>();
    delayEngines[2] = std::make_unique<PedalDigital>();
    delayEngines[3] = std::make_unique<MagneticDrum>();
    delayEngines[4] = std::make_unique<TapeWitness>();
    delayEngines[5] = std::make_unique<ColdRack>();
    delayEngines[6] = std::make_unique<VaultDelay>();

    reverbEngines[1] = std::make_unique<VelvetHall>();
    reverbEngines[2] = std::make_unique<ModernSpace>();
    reverbEngines[3] = std::make_unique<ShimmerVerb>();
    reverbEngines[4] = std::make_unique<PlateVerb>();
    reverbEngines[5] = std::make_unique<SpringVerb>();
}

EngineRack::~EngineRack() = default;

void EngineRack::prepare (double sampleRate)
{
    // Slot 0 is empty, hence the null check.
    for (auto& e : delayEngines)
        if (e != nullptr)
            e->prepare (sampleRate);
    for (auto& e : reverbEngines)
        if (e != nullptr)
            e->prepare (sampleRate);
}

DelayMachine* EngineRack::delayEngine (int flavor) const noexcept
{
    return flavor >= 1 && flavor < (int) delayEngines.size() ? delayEngines[(size_t) flavor].get() : nullptr;
}

ReverbSpace* EngineRack::reverbEngine (int flavor) const noexcept
{
    return flavor >= 1 && flavor < (int) reverbEngines.size() ? reverbEngines[(size_t) flavor].get() : nullptr;
}

std::unique_ptr<DelayMachine> EngineRack::replaceDelayEngine (int flavor, std::unique_ptr<DelayMachine> engine)
{
    // Flavors outside 1 to 6 leave the rack alone and give the caller's own engine back.
    if (flavor < 1 || flavor >= (int) delayEngines.size())
        return engine;
    // After the swap, engine holds the previous occupant; the new one is not prepared here.
    std::swap (delayEngines[(size_t) flavor], engine);
    return engine;
}
