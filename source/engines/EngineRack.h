#pragma once

#include "engines/EngineInterfaces.h"

#include <array>
#include <memory>

// One instance of each of the eleven engines for the owner's whole life,
// indexed by flavor (index 0, "Off", stays empty). Engines are single-threaded:
// prepare and every render pass run under the owner's render lock.
class EngineRack
{
public:
    EngineRack();
    ~EngineRack();

    void prepare (double sampleRate);

    // Null for "Off" and out-of-range flavors.
    DelayMachine* delayEngine (int flavor) const noexcept;
    ReverbSpace* reverbEngine (int flavor) const noexcept;

    // Puts another engine in a flavor's place (tests and tools); returns the
    // one it replaces. The caller holds the render lock.
    std::unique_ptr<DelayMachine> replaceDelayEngine (int flavor, std::unique_ptr<DelayMachine> engine);

private:
    std::array<std::unique_ptr<DelayMachine>, rvengine::kNumDelayFlavors> delayEngines;
    std::array<std::unique_ptr<ReverbSpace>, rvengine::kNumReverbFlavors> reverbEngines;
};
