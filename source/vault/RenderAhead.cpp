#include "vault/RenderAhead.h"

#include <cmath>
#include <ctime>

namespace
{
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}
} // namespace

RenderAhead::RenderAhead (Context c)
    : ctx (std::move (c)) {}

RenderAhead::Inputs RenderAhead::readInputs() const
{
    Inputs in;
    in.rate = ctx.runtime.currentRate.load();
    in.chain = chainInputsNow (ctx.settings, ctx.transport);
    in.trimIn = ctx.vault.trimIn.load();
    in.trimOut = ctx.vault.trimOut.load();
    in.tailStart = ctx.vault.tailStart.load();
    in.swellLen = ctx.studio.swellLengthForTempo();
    in.routing = ctx.settings.chain.routingMode.load();
    in.source = ctx.vault.activeSource;
    in.pitch = ctx.settings.chain.pitchSemitones.load();
    in.ringout = ctx.settings.macros.ringout.load();
    in.delayBlend = ctx.settings.chain.delayBlend.load();
    in.audio = ctx.vault.audioStamp.load();
    in.viewing = ctx.vault.viewingPrint;
    return in;
}

int RenderAhead::nextWaitMs() const
{
    if (! ctx.settings.ahead.renderAhead.load())
        return -1;
    if (! sourceThere)
        return kIdlePollMs;
    if (burst && seen != made)
    {
        const double left = changedAt + kQuietMs - juce::Time::getMillisecondCounterHiRes();
        return juce::jlimit (1, kPollMs, (int) std::ceil (left));
    }
    return kPollMs;
}

void RenderAhead::step()
{
    auto& lock = ctx.vault.getRenderLock();
    const bool on = ctx.settings.ahead.renderAhead.load();
    if (on != keeping)
    {
        // Switched off, no tail is kept either: everything works as without
        // it. Switched on, it starts from what is there now.
        std::unique_lock<RenderLock> held (lock, std::try_to_lock);
        if (! held.owns_lock())
            return;
        ctx.studio.setKeepTails (on);
        keeping = on;
        seen.reset();
        made.reset();
    }
    if (! on || ctx.exitAsked() || ctx.hostOffline())
        return;

    std::unique_lock<RenderLock> held (lock, std::try_to_lock);
    if (! held.owns_lock())
        return; // busy: a later step looks again
    sourceThere = ctx.vault.hasSomethingToRender();
    const Inputs now = readInputs();
    const double t = juce::Time::getMillisecondCounterHiRes();
    if (seen != now)
    {
        // A change after a quiet spell (a click, an import, a slot) is
        // rendered at once; one inside a burst (a knob drag) waits until the
        // burst has been quiet for the spell.
        burst = seen.has_value() && t - changedAt < kQuietMs;
        seen = now;
        changedAt = t;
    }
    if (made == now)
    {
        ctx.studio.keepLastTail(); // a render the producer asked for since
        return;
    }
    if ((burst && t - changedAt < kQuietMs) || ctx.kernelWaiting() || ctx.studio.renderRequested.load())
        return;

    const auto stop = [&]
    {
        return ctx.exitAsked() || lock.someoneWaiting() || ctx.kernelWaiting() || ctx.hostOffline()
               || ! ctx.settings.ahead.renderAhead.load() || readInputs() != now;
    };
    const double cpu0 = threadCpuMs();
    switch (ctx.studio.renderTailAhead (stop))
    {
        case SwellStudio::AheadResult::rendered:
            ++started;
            ++rendered;
            made = now;
            break;
        case SwellStudio::AheadResult::alreadyMade:
        case SwellStudio::AheadResult::nothingToRender:
            made = now;
            break;
        case SwellStudio::AheadResult::gaveWay:
            ++started;
            ++gaveWay;
            cpuThrownAwayMs = cpuThrownAwayMs.load() + (threadCpuMs() - cpu0);
            break;
    }
}
