/*
 * Reduces audio to peak envelopes and draws them, either as a three-part clip view (input, lead,
 * tail) or as a live trace. EvidenceLayers fills the scope's envelopes and durations, and paint
 * only reads them, so refresh has to run before new material shows. The input is measured again
 * only when its key changes, while the swell is measured on each refresh. A duration above zero
 * gives a segment its share of the width; its envelope decides whether a waveform or a placeholder
 * is drawn there. LiveScope is a smaller, separate view that draws only the live feed.
 */
#include "EvidenceScope.h"

#include "NanoUI.h"

#include <cmath>

std::vector<float> measureEnvelope (const EnvelopeSource& source, int start, int count)
{
    // An empty result means there was nothing valid to measure; otherwise the vector has
    // kEnvelopePoints entries. The end of the range is checked in 64 bits because start + count
    // could overflow an int.
    std::vector<float> env;
    if (count < 2 || start < 0 || source.channels == nullptr || source.numChannels < 1
        || (juce::int64) start + count > (juce::int64) source.numSamples)
        return env;

    env.assign ((size_t) kEnvelopePoints, 0.0f);
    const auto n = (juce::int64) count;
    for (int i = 0; i < kEnvelopePoints; ++i)
    {
        // Bucket i covers its proportional share of the range. When there are fewer samples than
        // points some shares would be empty, so each is widened to at least one sample and
        // neighbouring points may read the same one.
        const auto from = (juce::int64) start + n * i / kEnvelopePoints;
        const auto to = juce::jmin ((juce::int64) start + n,
            juce::jmax ((juce::int64) start + n * (i + 1) / kEnvelopePoints, from + 1));
        // The highest absolute sample over all channels, so a peak in one channel alone still
        // shows. Null channel pointers are skipped.
        float peak = 0.0f;
        for (int ch = 0; ch < source.numChannels; ++ch)
            if (const float* data = source.channels[ch])
                for (auto s = from; s < to; ++s)
                    peak = juce::jmax (peak, std::abs (data[s]));
        env[(size_t) i] = juce::jmin (peak, 1.0f);
    }
    return env;
}

//==============================================================================
void EvidenceLayers::refresh (const EvidenceSourceView& source, const EvidenceSwellView& swell, EvidenceScope& scope)
{
    // The repaint is unconditional, even when the input turns out to be unchanged.
    refreshInput (source, scope);
    refreshSwell (swell, scope);
    scope.repaint();
}

void EvidenceLayers::refreshInput (const EvidenceSourceView& source, EvidenceScope& scope)
{
    const bool counts = source.slotSamples > 0 && source.trimIn < source.trimOut;
    if (! counts)
    {
        // Forgetting the key makes the next usable source count as new, even if it is the same one
        // coming back.
        remembered = false;
        lastIdentity = nullptr;
        scope.inputEnv.clear();
        scope.inputSeconds = 0.0;
        return;
    }

    const double rate = source.slotRate > 0.0 ? source.slotRate : source.sessionRate;
    const int length = source.trimOut - source.trimIn;
    // An address alone cannot prove that the audio is unchanged, so the stamp, trim and rate are
    // compared as well. Rates closer than 0.5 Hz count as equal.
    const bool same = remembered && lastIdentity == source.identity && lastStamp == source.contentStamp
                      && lastTrimIn == source.trimIn && lastLength == length && std::abs (lastRate - rate) < 0.5;
    if (same)
        return;

    // The key is stored before measuring, so an empty buffer is remembered too. Samples that
    // arrive later are measured only if some part of the key changes with them.
    remembered = true;
    lastIdentity = source.identity;
    lastStamp = source.contentStamp;
    lastTrimIn = source.trimIn;
    lastLength = length;
    lastRate = rate;

    scope.inputEnv.clear();
    scope.inputSeconds = 0.0;
    const int e = source.buffer.numSamples;
    if (length > 1 && rate > 0.0 && e > 0)
    {
        // The trim is fitted to the samples the buffer really holds, but the duration still comes
        // from the full trim. With trimIn 1000, length 48000, rate 48000 and a buffer of 25000,
        // 24000 samples are measured and the segment shows 1.0 s.
        const int b = juce::jlimit (0, e - 1, source.trimIn);
        const int n = juce::jmin (e - b, length);
        if (n > 1)
        {
            scope.inputEnv = measureEnvelope (source.buffer, b, n);
            ++inputMeasureCount;
        }
        scope.inputSeconds = length / rate;
    }
}

void EvidenceLayers::refreshSwell (const EvidenceSwellView& swell, EvidenceScope& scope)
{
    // Cleared first so that each early return below leaves both swell segments empty instead of
    // showing the last print.
    scope.leadEnv.clear();
    scope.tailEnv.clear();
    scope.leadSeconds = scope.tailSeconds = 0.0;

    const int L = swell.length;
    if (swell.renderBusyOrRequested || ! swell.printed || L < 2)
        return;

    // A trimOut at or before the start means up to the end: trimIn 0 and trimOut 0 with length
    // 96000 give the range 0 to 96000.
    const int a = juce::jlimit (0, L, swell.trimIn);
    const int z = a < swell.trimOut ? juce::jmin (L, swell.trimOut) : L;
    const double rate = swell.rate > 0.0 ? swell.rate : 48000.0;
    const int d = z - a;
    const int o = swell.buffer.numSamples;
    if (d <= 1 || o <= 0)
        return;

    // The landing splits the trimmed range. With trimIn 12000, trimOut 84000 and landing 60000, d
    // is 72000 and g is 48000, which at 48000 Hz is a 1.0 s lead and a 0.5 s tail. A landing
    // before the range makes it all tail, one after it all lead.
    const int g = juce::jlimit (0, d, swell.landing - a);
    if (g > 1)
    {
        const int t = juce::jlimit (0, o - 1, a);
        if (o - t > 1)
            scope.leadEnv = measureEnvelope (swell.buffer, t, juce::jmin (o - t, g));
        // Set even when the buffer was too short to measure; the segment then keeps its width but
        // is drawn as a placeholder.
        scope.leadSeconds = g / rate;
    }
    if (d - g > 1)
    {
        // The tail starts at the landing, which is g samples into the trimmed range.
        const int u = juce::jlimit (0, o - 1, a + g);
        if (o - u > 1)
            scope.tailEnv = measureEnvelope (swell.buffer, u, juce::jmin (o - u, d - g));
        scope.tailSeconds = (d - g) / rate;
    }
}

//==============================================================================
EvidenceScope::EvidenceScope()
{
    setInterceptsMouseClicks (false, false);
    // Sized once here because paintLive hands the raw pointer to the feed, which gets no length
    // with it.
    liveEnv.assign ((size_t) numPoints, 0.0f);
}

juce::String EvidenceScope::formatTime (double seconds)
{
    // 0.25 becomes "250 ms" and 1.5 becomes "1.50 s".
    if (seconds < 1.0)
        return juce::String (juce::roundToInt (seconds * 1000.0)) + " ms";
    return juce::String (seconds, 2) + " s";
}

void EvidenceScope::layoutSegments (int W, const double seconds[3], int outX[3], int outW[3])
{
    const double total = seconds[0] + seconds[1] + seconds[2];
    // Segments without a duration get a fixed width of a fifth of W, at most 90, and the timed
    // ones share the rest in proportion. For W = 600 and seconds {1, 1, 0}, R is 90, 510 remain,
    // and the widths are 255, 255 and 90.
    const int R = juce::jmin (W / 5, 90);
    int idle = 0;
    for (int i = 0; i < 3; ++i)
        if (seconds[i] <= 0.0)
            ++idle;
    const int available = W - R * idle;
    const int scale = juce::jmax (W / 3, available);

    int x = 8;
    for (int i = 0; i < 3; ++i)
    {
        int w = seconds[i] > 0.0 && total > 0.0 ? juce::roundToInt (seconds[i] * scale / total) : R;
        // Keeps a very short segment visible next to a long one. The widths can then add up to
        // slightly more than W.
        if (w < 3)
            w = 2;
        outX[i] = x;
        outW[i] = w;
        x += w;
    }
}

EvidenceScope::Rows EvidenceScope::rows() const
{
    Rows r {};
    const int w = getWidth(), h = getHeight();
    r.W = juce::jmax (w - 16, 0);
    // Height is handed out in order of priority: ruler, then legend, then plot, each clamped so
    // that none goes negative. A height of 160 gives 148 inside the margins, a 16 ruler, a 16
    // legend and a 116 plot from 22 to 138; at 20 only an 8 pixel ruler is left.
    int rest = juce::jmax (h - 12, 0);
    r.rulerH = juce::jmin (rest, 16);
    rest -= r.rulerH;
    r.legendH = juce::jmin (rest, 16);
    r.top = 6 + r.legendH;
    r.bottom = 6 + rest;
    r.P = rest - r.legendH;
    r.L = r.P < 5 ? 0 : r.P - 4;
    return r;
}

std::array<EvidenceScope::Seg, 3> EvidenceScope::segments() const
{
    // The entries point at this object's own envelopes, so they must not outlive it. The order
    // input, lead, tail is relied on by layoutSegments, the legend and the placeholder texts.
    return { Seg { &inputEnv, inputSeconds, NanoUI::kViolet, "INPUT" },
        Seg { &leadEnv, leadSeconds, NanoUI::kCyan, "PREVERB LEAD" },
        Seg { &tailEnv, tailSeconds, NanoUI::kGold, "RETURN TAIL" } };
}

void EvidenceScope::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (NanoUI::kInset);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 5.0f);
    g.setColour (juce::Colour (0x99000000));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), 5.0f, 1.2f);
    g.setColour (juce::Colour (0x10FFFFFF));
    g.drawLine (5.0f, (float) h - 1, (float) w - 5, (float) h - 1, 1.0f);

    const auto r = rows();

    g.setColour (juce::Colour (0x0E6F8AB5));
    if (r.bottom > r.top)
        for (int k = 1; k <= 11; ++k)
            g.fillRect (8 + r.W * k / 12, r.top, 1, r.P);
    if (r.W >= 1)
    {
        for (int q : { r.P / 4, r.P / 2, 3 * r.P / 4 })
            g.fillRect (8, r.top + q, r.W, 1);
        // Goes over the middle grid line again in a brighter colour to mark the zero level.
        g.setColour (juce::Colour (0x24FFFFFF));
        g.fillRect (8, r.top + r.P / 2, r.W, 1);
    }

    if (showLive)
        paintLive (g, r);
    else
        paintClip (g, r);
}

void EvidenceScope::paintLive (juce::Graphics& g, const Rows& r)
{
    // Zeroed before the feed so that without one the trace is a flat line and not the previous
    // frame.
    std::fill (liveEnv.begin(), liveEnv.end(), 0.0f);
    if (feed)
        feed (liveEnv.data());

    drawEnvelope (g, { 8, r.top, r.W, r.P }, liveEnv, NanoUI::kCyan);
    if (r.P > 0)
    {
        // Marks the newest edge, on the last pixel column of the plot, since the plot spans 8 to W
        // + 7.
        g.setColour (juce::Colour (0x66FFFFFF));
        g.fillRect (r.W + 7, r.top, 1, r.P);
    }

    g.setColour (NanoUI::kCyan);
    g.setFont (NanoUI::labelFont (9.5f, true));
    g.drawText ("LIVE OUTPUT", juce::Rectangle<int> (12, r.top + 2, juce::jmax (r.W - 8, 0), juce::jmin (r.L, 12)), juce::Justification::topLeft, false);

    const auto segs = segments();
    drawLegend (g, { 8, 6, r.W, r.legendH }, segs.data(), 1);

    g.setColour (NanoUI::kTextDim.withAlpha ((juce::uint8) 0x99));
    g.setFont (NanoUI::labelFont (8.5f, false));
    g.drawText ("real-time output tap  -  switch to Clip view for the three-layer chain", juce::Rectangle<int> (8, r.bottom, r.W, r.rulerH), juce::Justification::centred, false);
}

void EvidenceScope::paintClip (juce::Graphics& g, const Rows& r)
{
    const auto segs = segments();
    const double total = inputSeconds + leadSeconds + tailSeconds;

    // With no duration at all there is nothing to divide the width by, so a hint replaces the
    // segments and the legend is drawn dimmed.
    if (total <= 0.0)
    {
        g.setColour (NanoUI::kTextDim);
        g.setFont (NanoUI::labelFont (11.0f, true));
        g.drawText ("NO EVIDENCE LOADED", juce::Rectangle<int> (8, r.top, r.W, r.P), juce::Justification::centred, false);
        g.setColour (NanoUI::kTextDim.withAlpha ((juce::uint8) 0x80));
        g.setFont (NanoUI::labelFont (9.5f, false));
        g.drawText ("Open the Ember Vault to import a source, then print a swell.",
            juce::Rectangle<int> (8, r.top + r.P / 2 + 6, r.W, juce::jmax (r.P - r.P / 2 - 6, 0)), juce::Justification::centred, false);
        drawLegend (g, { 8, 6, r.W, r.legendH }, segs.data(), -1);
        return;
    }

    const double seconds[3] = { inputSeconds, leadSeconds, tailSeconds };
    layoutSegments (r.W, seconds, segX, segW);

    for (int i = 0; i < 3; ++i)
    {
        const auto& s = segs[(size_t) i];
        const juce::Rectangle<int> area (segX[i], r.top, segW[i], r.P);
        // Both tests are needed, as a segment can have a duration without an envelope. It then
        // keeps its timed width and time label but shows the placeholder.
        if (s.seconds > 0.0 && s.envelope != nullptr && ! s.envelope->empty())
            drawEnvelope (g, area, *s.envelope, s.colour);
        else
            drawIdleSegment (g, area, s.colour, i == 0 ? "NO SOURCE" : "NO PRINT");

        if (i < 2)
        {
            // The boundary between this segment and the next; the last one has none. The 52 wide
            // label starts 26 to the left so that it is centred on the line.
            const int e = segX[i] + segW[i];
            if (r.P > 0)
            {
                g.setColour (juce::Colour (0x55FFFFFF));
                g.fillRect (e, r.top, 1, r.P);
            }
            g.setColour (NanoUI::kTextDim.withAlpha ((juce::uint8) 0x8C));
            g.setFont (NanoUI::labelFont (7.5f, true));
            g.drawText ("SPLICE", juce::Rectangle<int> (e - 26, r.bottom - 11, 52, 10), juce::Justification::centred, false);
        }

        if (s.seconds > 0.0)
        {
            g.setColour (s.colour.withAlpha ((juce::uint8) 0xBF));
            g.setFont (NanoUI::labelFont (8.5f, true));
            g.drawText (formatTime (s.seconds), juce::Rectangle<int> (segX[i] + 4, r.top + 2, juce::jmax (segW[i] - 8, 0), juce::jmin (r.L, 11)), juce::Justification::topRight, false);
        }
    }

    drawLegend (g, { 8, 6, r.W, r.legendH }, segs.data(), -1);

    g.setColour (NanoUI::kTextDim.withAlpha ((juce::uint8) 0x8C));
    g.setFont (NanoUI::labelFont (8.5f, false));
    for (int k = 0; k <= 8; ++k)
    {
        int x;
        auto just = juce::Justification::centred;
        if (k == 0)
        {
            x = 8;
            just = juce::Justification::centredLeft;
        }
        else if (k == 8)
        {
            // A 52 wide box starting at W - 44 ends at W + 8, the right edge of the plot.
            x = r.W < 26 ? 8 : r.W - 44;
            just = juce::Justification::centredRight;
        }
        else
        {
            // Centres the box on its tick: for W = 800 and k = 4, x is 382 and the centre 408,
            // which is 8 + 400. W * k below 208 means a tick less than 26 from the left, where the
            // box would start before the margin.
            x = r.W * k < 208 ? 8 : juce::jmin (r.W - 44, r.W * k / 8 - 18);
        }
        g.drawText (formatTime (k * total / 8.0), juce::Rectangle<int> (x, r.bottom, 52, r.rulerH), just, false);
    }
}

void EvidenceScope::drawLegend (juce::Graphics& g, juce::Rectangle<int> area, const Seg* segs, int highlight) const
{
    // Only the width and height of area are used. The columns start at 8, 6, which matches what
    // the callers pass, and segs must point at three entries.
    const int colW = area.getWidth() / 3;
    g.setFont (NanoUI::labelFont (10.0f, true));
    for (int i = 0; i < 3; ++i)
    {
        float a;
        // A highlight of 0 or more lights that name alone; a negative one lights each name whose
        // segment has a duration.
        if (highlight >= 0)
            a = i == highlight ? 1.0f : 0.32f;
        else
            a = segs[i].seconds > 0.0 ? 1.0f : 0.32f;
        g.setColour (segs[i].colour.withAlpha ((juce::uint8) juce::roundToInt (a * 255.0f)));
        g.drawText (segs[i].label, juce::Rectangle<int> (8 + colW * i, 6, colW, area.getHeight()), juce::Justification::centred, false);
    }
}

void EvidenceScope::drawEnvelope (juce::Graphics& g, juce::Rectangle<int> r, const std::vector<float>& env, juce::Colour c)
{
    if (env.empty() || r.getWidth() <= 1)
        return;

    // 0.46 of the height each way leaves a small gap above and below a full-scale peak.
    const float amplitude = 0.46f * (float) r.getHeight();
    const float cy = (float) (r.getY() + r.getHeight() / 2);
    const int n = (int) env.size();
    const int width = r.getWidth();
    auto v = [&] (int i)
    {
        // Picks one envelope point per pixel: with 400 points over 200 pixels, pixel 50 reads
        // point 100. The product is taken in 64 bits to avoid overflow.
        const auto idx = juce::jlimit (0, n - 1, (int) ((juce::int64) i * n / width));
        return juce::jlimit (0.0f, 1.0f, env[(size_t) idx]);
    };

    // The path is a member so that its storage is reused from one paint to the next. The space
    // allows three floats per point, for the marker, x and y.
    auto& p = scratchPath;
    p.clear();
    p.preallocateSpace (width * 2 * 3 + 8);
    p.startNewSubPath ((float) r.getX(), cy - v (0) * amplitude);
    for (int i = 1; i < width; ++i)
        p.lineTo ((float) (r.getX() + i), cy - v (i) * amplitude);
    // The lower edge is walked back from right to left, so that closing the path gives one
    // mirrored outline without crossing itself.
    for (int i = width - 1; i >= 0; --i)
        p.lineTo ((float) (r.getX() + i), cy + v (i) * amplitude);
    p.closeSubPath();

    g.setColour (c.withAlpha ((juce::uint8) 0x33));
    g.fillPath (p);
    g.setColour (c.withAlpha ((juce::uint8) 0xEB));
    g.strokePath (p, juce::PathStrokeType (1.0f));
}

void EvidenceScope::drawIdleSegment (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour c, const juce::String& text)
{
    // The line is inset by 2 on both sides, so anything up to 4 wide would leave it no length.
    if (r.getWidth() > 4)
    {
        g.setColour (c.withAlpha ((juce::uint8) 0x29));
        g.fillRect (r.getX() + 2, r.getY() + r.getHeight() / 2, r.getWidth() - 4, 1);
    }
    g.setColour (c.withAlpha ((juce::uint8) 0x73));
    g.setFont (NanoUI::labelFont (9.0f, true));
    g.drawText (text, r, juce::Justification::centred, false);
}

//==============================================================================
LiveScope::LiveScope()
{
    setInterceptsMouseClicks (false, false);
    liveEnv.assign ((size_t) numPoints, 0.0f);
}

void LiveScope::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xFF0E1218));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (juce::Colour (0xFF2B3240));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1, 0.0f), juce::jmax (h - 1, 0.0f), 6.0f, 1.0f);

    if (w - 8 > 8)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0F));
        g.fillRect (8.0f, std::floor (h / 2), w - 16, 1.0f);
    }

    // Without a feed only the frame and centre line appear. At least two points are needed because
    // xAt divides by N - 1.
    if (! feed || numPoints < 2)
        return;
    // The buffer is not cleared first, unlike in EvidenceScope, so a value the feed does not write
    // keeps its level from the last frame.
    feed (liveEnv.data());

    const float amplitude = 0.5f * h - 8;
    const float cy = 0.5f * h;
    const int N = numPoints;
    // Spreads the points from x = 8 to x = w - 8, with both ends included.
    auto xAt = [&] (int j) { return 8.0f + (float) j * (w - 16) / (float) (N - 1); };
    auto v = [&] (int j) { return juce::jlimit (0.0f, 1.0f, liveEnv[(size_t) j]); };

    auto& p = scratchPath;
    p.clear();
    p.preallocateSpace (N * 2 * 3 + 8);
    p.startNewSubPath (xAt (0), cy - v (0) * amplitude);
    for (int j = 1; j < N; ++j)
        p.lineTo (xAt (j), cy - v (j) * amplitude);
    for (int j = N - 1; j >= 0; --j)
        p.lineTo (xAt (j), cy + v (j) * amplitude);
    p.closeSubPath();
    g.setColour (juce::Colour (0xD97AD1FF));
    g.fillPath (p);

    if (h - 6 > 6)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x59));
        // The cast drops the fraction so that the one pixel line sits on a whole column and is not
        // smeared over two.
        g.fillRect ((float) (int) (w - 8), 6.0f, 1.0f, h - 12);
    }

    g.setColour (juce::Colour (0xFF7AD1FF));
    g.setFont (NanoUI::labelFont (11.0f, true));
    g.drawText ("LIVE", juce::Rectangle<int> (10, 6, 60, 14), juce::Justification::centredLeft, false);
}
