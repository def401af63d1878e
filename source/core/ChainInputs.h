#pragma once

#include "core/Settings.h"
#include "core/Transport.h"
#include "engines/chain/EngineChain.h"

// The engine chain's inputs as the settings and the transport hold them now.
// Any thread: every value is an atomic or copied under the knobs' lock.
inline ChainInputs chainInputsNow (const Settings& settings, const TransportState& transport)
{
    ChainInputs in;
    in.delayFlavor = settings.chain.delayFlavor.load();
    in.reverbFlavor = settings.chain.reverbFlavor.load();
    in.delayKnobs = settings.knobs.delayCopy();
    in.reverbKnobs = settings.knobs.reverbCopy();
    in.tail = settings.macros.tail.load();
    in.ghost = settings.macros.ghost.load();
    in.delaySync = settings.chain.delaySync.load();
    in.delayDivision = settings.chain.delayDivision.load();
    in.hostBpm = transport.hostBpm.load();
    return in;
}
