#pragma once

#include "core/AuditionPlayer.h"
#include "core/HostCapture.h"
#include "core/Settings.h"
#include "core/Transport.h"
#include "engines/EngineRack.h"
#include "state/SessionDocument.h"
#include "vault/SwellStudio.h"
#include "vault/Vault.h"

#include <mutex>

// The whole offline workbench with no plug-in around it: Vault, engines,
// settings, swell studio and session document, prepared at one rate. Owned and
// used by one thread (a batch worker, a test); renderLock guards the Vault, the
// engines and the swell buffers as it does in the plug-in.
struct OfflineSession
{
    RenderLock renderLock;
    Settings settings;
    TransportState transport;
    RuntimeState runtime;
    Vault vault { renderLock, settings.flags.swellSettingsChanged };
    HostCapture capture;
    AuditionPlayer audition;
    EngineRack engines;
    SwellStudio studio { { vault, engines, settings, transport, runtime, audition, capture } };
    SessionDocument session { { settings, runtime, vault, studio, capture, audition } };

    explicit OfflineSession (double rate)
    {
        std::lock_guard<RenderLock> lock (renderLock);
        runtime.currentRate = rate;
        vault.currentSampleRate = rate;
        engines.prepare (rate);
        studio.prepare (rate);
        audition.prepare (rate);
        runtime.prepared = true;
    }
};
