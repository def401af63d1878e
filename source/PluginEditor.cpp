#include "PluginEditor.h"

#include "RevenantArt.h"

RevenantEditor::RevenantEditor (RevenantProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    bindFrontPage();

    VaultController::Hooks vaultHooks;
    vaultHooks.closeVault = [this]
    { setVaultOpen (false); };
    vaultHooks.openVault = [this]
    { setVaultOpen (true); };
    vaultHooks.syncFrontControls = [this]
    { syncControlsFromProcessor(); };
    vaultHooks.setPresetBarEnabled = [this] (bool enabled)
    {
        auto& h = frontPage.header;
        for (juce::Component* c : { (juce::Component*) &h.prevButton, (juce::Component*) &h.nextButton, (juce::Component*) &h.saveAsButton, (juce::Component*) &h.resetButton, (juce::Component*) &h.presetBox })
            c->setEnabled (enabled);
    };
    vaultHooks.liveViewMode = [this]
    { return frontPage.live.isLiveView(); };
    vaultHooks.setLiveViewMode = [this] (bool on)
    { frontPage.live.setLiveViewButton (processor.settings.live.liveMode.load(), on); };
    vaultController = std::make_unique<VaultController> (processor, std::move (vaultHooks));
    vaultController->setEvidenceScope (&frontPage.live.scope);
    frontPage.presetModel.openUtilityMenu = [this]
    { vaultController->showUtilityMenu (frontPage.header.menuButton); };
    pageHost.addAndMakeVisible (frontPage);
    pageHost.addChildComponent (vaultController->getPage());
    addAndMakeVisible (pageHost);

    setLookAndFeel (&lnf);
    constrainer.setFixedAspectRatio ((double) kDesignWidth / (double) kDesignHeight);
    constrainer.setSizeLimits (kDesignWidth / 2, kDesignHeight / 2, kDesignWidth * 2, kDesignHeight * 2);
    setConstrainer (&constrainer);
    setResizable (true, true);
    setSize (kDesignWidth, kDesignHeight);

    // Invalid artwork leaves the header on its text title.
    frontPage.header.setHeaderImage (juce::ImageCache::getFromMemory (RevenantArt::header_png, RevenantArt::header_pngSize));
    frontPage.header.rebuildPresetMenu();
    syncControlsFromProcessor();
    frontPage.header.updatePresetStatus();
    setVaultOpen (false);
    startTimer (33);
}

RevenantEditor::~RevenantEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void RevenantEditor::timerCallback()
{
    vaultController->tick();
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
    vaultController->getPage().setBounds (0, 0, kDesignWidth, kDesignHeight);
}

void RevenantEditor::setVaultOpen (bool open)
{
    vaultOpen = open;
    auto& vaultPage = vaultController->getPage();
    if (open && ! vaultPage.isVisible())
        vaultController->pageOpening();
    vaultPage.setVisible (open);
    frontPage.setVisible (! open);
    if (open)
        vaultPage.toFront (false);
    resized();
}

//==============================================================================
void RevenantEditor::bindFrontPage()
{
    frontPage.events.onGestureBegin = [this] (ControlId id)
    { gestureBegin (id); };
    frontPage.events.onValue = [this] (ControlId id, float v)
    { valueChanged (id, v); };
    frontPage.events.onGestureEnd = [this] (ControlId id)
    { gestureEnd (id); };

    frontPage.actions.hostBpm = [this]
    { return processor.transport.hostBpm.load(); };
    frontPage.actions.openVault = [this]
    { setVaultOpen (true); };
    frontPage.actions.live.liveModeToggled = [this] (bool)
    { processor.pushLiveLatencyIfChanged(); };
    frontPage.live.scope.feed = processor.scopeFeed();

    auto& m = frontPage.presetModel;
    m.entries = [this]
    {
        std::vector<PresetBar::Entry> out;
        for (auto& e : processor.session.presets)
            out.push_back ({ e.name, e.category, e.isFactory });
        return out;
    };
    m.current = [this]
    { return processor.session.currentPreset.load(); };
    m.dirty = [this]
    { return processor.settings.flags.presetDirty.load(); };
    m.load = [this] (int index)
    { processor.session.loadPreset (index); };
    m.save = [this] (const juce::String& name)
    { processor.session.saveUserPreset (name); };
    m.deleteCurrent = [this]
    { return processor.session.deleteUserPreset (processor.session.currentPreset.load()); };
    m.reset = [this]
    { processor.session.resetToDefault(); };
    m.settingsChanged = [this]
    { syncControlsFromProcessor(); };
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
        processor.settings.output.outFilterWet = v > 0.5f;
        if (! processor.settings.flags.suppressDirty)
            processor.settings.flags.presetDirty = true;
        return;
    }

    const int r = reverbKnobIndex (id), d = delayKnobIndex (id);
    if (r < 0 && d < 0)
        return;
    {
        std::lock_guard<std::mutex> lock (processor.settings.knobs.lock);
        if (r >= 0)
            processor.settings.knobs.reverb[(size_t) r] = v;
        else
            processor.settings.knobs.delay[(size_t) d] = v;
    }
    knobArrayChanged();
}

void RevenantEditor::knobArrayChanged()
{
    if (! processor.settings.flags.suppressDirty)
        processor.settings.flags.presetDirty = true;
    processor.settings.flags.swellSettingsChanged = true;
    if (processor.settings.live.liveMode)
    {
        processor.settings.flags.liveKernelDirty = true;
        processor.wakeRenderThread();
    }
}

void RevenantEditor::syncControlsFromProcessor()
{
    FrontPanelState s;
    auto& p = processor;
    s.liveMode = p.settings.live.liveMode;
    s.liveWet = p.settings.live.liveWet;
    s.liveTime = p.settings.live.liveTime;
    s.liveFeel = p.settings.live.liveFeel;
    s.liveShape = p.settings.live.liveShape;
    s.mix = p.settings.live.liveMix;
    s.delayBlend = p.settings.chain.delayBlend;
    s.delaySwell = p.settings.chain.delaySwell;
    s.delayDecay = p.settings.chain.delayDecay;
    s.reverbBlend = p.settings.chain.reverbBlend;
    s.pitchBlend = p.settings.live.livePitchBlend;
    s.outHpf = p.settings.output.outHpf;
    s.outLpf = p.settings.output.outLpf;
    s.outFilterWet = p.settings.output.outFilterWet;
    s.delayFlavor = p.settings.chain.delayFlavor;
    s.delaySync = p.settings.chain.delaySync;
    s.delayDivision = p.settings.chain.delayDivision;
    s.delayStereo = p.settings.chain.delayStereo;
    s.reverbFlavor = p.settings.chain.reverbFlavor;
    s.pitch = p.settings.chain.pitchSemitones;
    s.macros = { p.settings.macros.pull, p.settings.macros.tail, p.settings.macros.ghost, p.settings.macros.damage, p.settings.macros.reveal, p.settings.macros.width, p.settings.macros.level, p.settings.macros.ringout };
    const auto dk = p.settings.knobs.delayCopy();
    const auto rk = p.settings.knobs.reverbCopy();
    std::copy (dk.begin(), dk.begin() + (long) juce::jmin (dk.size(), s.delayKnobs.size()), s.delayKnobs.begin());
    std::copy (rk.begin(), rk.begin() + (long) juce::jmin (rk.size(), s.reverbKnobs.size()), s.reverbKnobs.begin());
    frontPage.sync (s);
}
