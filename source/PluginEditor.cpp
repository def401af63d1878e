#include "PluginEditor.h"

RevenantEditor::RevenantEditor (RevenantProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    bindFrontPage();

    vaultPage.painter = [] (juce::Graphics& g) { g.fillAll (NanoUI::kBackdrop); };
    pageHost.addAndMakeVisible (frontPage);
    pageHost.addChildComponent (vaultPage);
    addAndMakeVisible (pageHost);

    setLookAndFeel (&lnf);
    constrainer.setFixedAspectRatio ((double) kDesignWidth / (double) kDesignHeight);
    constrainer.setSizeLimits (kDesignWidth / 2, kDesignHeight / 2, kDesignWidth * 2, kDesignHeight * 2);
    setConstrainer (&constrainer);
    setResizable (true, true);
    setSize (kDesignWidth, kDesignHeight);

    frontPage.header.rebuildPresetMenu();
    syncControlsFromProcessor();
    frontPage.header.updatePresetStatus();
    setVaultOpen (false);
}

RevenantEditor::~RevenantEditor()
{
    setLookAndFeel (nullptr);
}

void RevenantEditor::paint (juce::Graphics& g) { g.fillAll (NanoUI::kBackdrop); }

void RevenantEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    const float s = juce::jmin ((float) w / (float) kDesignWidth, (float) h / (float) kDesignHeight);
    pageHost.setBounds (0, 0, kDesignWidth, kDesignHeight);
    pageHost.setTransform (juce::AffineTransform::scale (s));
    frontPage.setBounds (0, 0, kDesignWidth, kDesignHeight);
    vaultPage.setBounds (0, 0, kDesignWidth, kDesignHeight);
}

void RevenantEditor::setVaultOpen (bool open)
{
    vaultOpen = open;
    vaultPage.setVisible (open);
    frontPage.setVisible (! open);
    if (open)
        vaultPage.toFront (false);
    resized();
}

//==============================================================================
void RevenantEditor::bindFrontPage()
{
    frontPage.events.onGestureBegin = [this] (ControlId id) { gestureBegin (id); };
    frontPage.events.onValue = [this] (ControlId id, float v) { valueChanged (id, v); };
    frontPage.events.onGestureEnd = [this] (ControlId id) { gestureEnd (id); };

    frontPage.actions.hostBpm = [this] { return processor.hostBpm.load(); };
    frontPage.actions.openVault = [this] { setVaultOpen (true); };
    frontPage.actions.live.liveModeToggled = [this] (bool) { processor.pushLiveLatencyIfChanged(); };
    frontPage.live.scope.feed = processor.scopeFeed();

    auto& m = frontPage.presetModel;
    m.entries = [this]
    {
        std::vector<PresetBar::Entry> out;
        for (auto& e : processor.presets)
            out.push_back ({ e.name, e.category, e.isFactory });
        return out;
    };
    m.current = [this] { return processor.currentPreset.load(); };
    m.dirty = [this] { return processor.presetDirty.load(); };
    m.load = [this] (int index) { processor.loadPreset (index); };
    m.save = [this] (const juce::String& name) { processor.saveUserPreset (name); };
    m.deleteCurrent = [this] { return processor.deleteUserPreset (processor.currentPreset.load()); };
    m.reset = [this] { processor.resetToDefault(); };
    m.settingsChanged = [this] { syncControlsFromProcessor(); };
}

void RevenantEditor::gestureBegin (ControlId id)
{
    if (auto* pid = parameterIdFor (id))
        if (auto* param = processor.parameters.getParameter (pid))
            if (openGestures[pid]++ == 0)
                param->beginChangeGesture();
}

void RevenantEditor::gestureEnd (ControlId id)
{
    if (auto* pid = parameterIdFor (id))
        if (auto* param = processor.parameters.getParameter (pid))
        {
            auto& depth = openGestures[pid];
            if (depth > 0 && --depth == 0)
                param->endChangeGesture();
        }
}

void RevenantEditor::valueChanged (ControlId id, float v)
{
    if (auto* pid = parameterIdFor (id))
    {
        // Inside an open gesture the value goes straight to the host so the whole
        // drag stays one gesture; pushParam would wrap each value in its own.
        auto* param = processor.parameters.getParameter (pid);
        if (param != nullptr && openGestures[pid] > 0)
            param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, param->convertTo0to1 (v)));
        else
            processor.pushParam (pid, v);
        return;
    }

    if (id == ControlId::outFilterWet)
    {
        processor.outFilterWet = v > 0.5f;
        if (! processor.suppressDirty)
            processor.presetDirty = true;
        return;
    }

    const int r = reverbKnobIndex (id), d = delayKnobIndex (id);
    if (r < 0 && d < 0)
        return;
    {
        std::lock_guard<std::mutex> lock (processor.knobLock);
        if (r >= 0)
            processor.reverbKnobs[(size_t) r] = v;
        else
            processor.delayKnobs[(size_t) d] = v;
    }
    knobArrayChanged();
}

void RevenantEditor::knobArrayChanged()
{
    if (! processor.suppressDirty)
        processor.presetDirty = true;
    processor.swellSettingsChanged = true;
    if (processor.liveMode)
    {
        processor.liveKernelDirty = true;
        processor.wakeRenderThread();
    }
}

void RevenantEditor::syncControlsFromProcessor()
{
    FrontPanelState s;
    auto& p = processor;
    s.liveMode = p.liveMode;
    s.liveWet = p.liveWet;
    s.liveTime = p.liveTime;
    s.liveFeel = p.liveFeel;
    s.liveShape = p.liveShape;
    s.mix = p.liveMix;
    s.delayBlend = p.delayBlend;
    s.delaySwell = p.delaySwell;
    s.delayDecay = p.delayDecay;
    s.reverbBlend = p.reverbBlend;
    s.pitchBlend = p.livePitchBlend;
    s.outHpf = p.outHpf;
    s.outLpf = p.outLpf;
    s.outFilterWet = p.outFilterWet;
    s.delayFlavor = p.delayFlavor;
    s.delaySync = p.delaySync;
    s.delayDivision = p.delayDivision;
    s.delayStereo = p.delayStereo;
    s.reverbFlavor = p.reverbFlavor;
    s.pitch = p.pitchSemitones;
    s.macros = { p.pull, p.tail, p.ghost, p.damage, p.reveal, p.width, p.level, p.ringout };
    const auto dk = p.delayKnobsCopy();
    const auto rk = p.reverbKnobsCopy();
    std::copy (dk.begin(), dk.begin() + (long) juce::jmin (dk.size(), s.delayKnobs.size()), s.delayKnobs.begin());
    std::copy (rk.begin(), rk.begin() + (long) juce::jmin (rk.size(), s.reverbKnobs.size()), s.reverbKnobs.begin());
    frontPage.sync (s);
}
