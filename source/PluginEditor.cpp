/*
 * Runs the plug-in window: it turns the user's actions into processor changes and shows changes
 * that come from elsewhere. Two pages of fixed design size share one scaled host, and setVaultOpen
 * shows one of them at a time. Front page events set up in bindFrontPage write parameters,
 * settings and undo steps. In the other direction a timer compares snapshots of the processor with
 * what was last shown and updates controls only where they differ. Waveform evidence for the scope
 * is read under the studio's view lock, and a later tick tries again when that lock is taken.
 */
#include "PluginEditor.h"

#include "RevenantArt.h"
#include "editor/Announce.h"
#include "editor/FrontStatus.h"
#include "editor/LivePreview.h"
#include "editor/VaultMenus.h"
#include "paths/Preferences.h"
#include "paths/UserFolders.h"

juce::AudioProcessorEditor* createRevenantEditor (RevenantProcessor& p) { return new RevenantEditor (p); }

// The order of construction matters. The page callbacks and the Vault controller come first
// because sizing and syncing use them, and the timer starts last so that no tick meets a
// half-built window.
RevenantEditor::RevenantEditor (RevenantProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    bindFrontPage();

    // The hooks let the controller reach back into the editor. They capture this, which holds
    // because the editor owns the controller.
    VaultController::Hooks vaultHooks;
    vaultHooks.closeVault = [this]
    { setVaultOpen (false); };
    vaultHooks.syncFrontControls = [this]
    { syncControlsFromProcessor(); };
    vaultHooks.refreshEvidenceScope = [this]
    { refreshEvidenceScope(); };
    vaultHooks.liveViewMode = [this]
    { return liveViewMode; };
    // Switches to the fast interval at once. timerCallback returns to the normal one when the
    // controller no longer waits for a render.
    vaultHooks.watchRender = [this]
    { startTimer (kRenderWatchMs); };
    vaultHooks.setLiveViewMode = [this] (bool on)
    { liveViewMode = on; };
    vaultController = std::make_unique<VaultController> (processor, std::move (vaultHooks));
    vaultStatusSink = [this] (const juce::String& text)
    { vaultController->setStatus (text); };
    pageHost.addAndMakeVisible (frontPage);
    // Added without being made visible, so the window comes up on the front page.
    pageHost.addChildComponent (vaultController->getPage());
    addAndMakeVisible (pageHost);

    setLookAndFeel (&lnf);
    constrainer.setFixedAspectRatio ((double) kDesignWidth / (double) kDesignHeight);
    constrainer.setSizeLimits (kDesignWidth / 2, kDesignHeight / 2, kDesignWidth * 2, kDesignHeight * 2);
    setConstrainer (&constrainer);
    setResizable (true, true);
    // setSize calls resized, which uses vaultController, so this cannot move above the
    // controller's creation.
    setSize (kDesignWidth, kDesignHeight);
    // An LV2 host may take the window's first size as its smallest and never
    // follow a shrink below it (Qtractor does): the window opens at the
    // smallest size and grows to the design size as soon as it is shown.
    if (p.wrapperType == juce::AudioProcessor::wrapperType_LV2)
    {
        setSize (kDesignWidth / 2, kDesignHeight / 2);
        // The message runs after the constructor has returned, and the host may have closed the
        // window by then. The safe pointer is null in that case.
        juce::MessageManager::callAsync ([self = juce::Component::SafePointer<RevenantEditor> (this)]
            {
            if (self != nullptr)
                self->setSize (kDesignWidth, kDesignHeight); });
    }
    // Without keyboard focus the editor itself could not receive the shortcuts that keyPressed
    // handles.
    setWantsKeyboardFocus (true);

    // Invalid artwork leaves the header on its text title.
    frontPage.header.setHeaderImage (juce::ImageCache::getFromMemory (RevenantArt::header_png, RevenantArt::header_pngSize));
    frontPage.header.rebuildPresetMenu();
    syncControlsFromProcessor();
    frontPage.header.updatePresetStatus();
    announce::describeFromTooltips (pageHost);
    setVaultOpen (false);
    refreshEvidenceScope();
    modeLineShown.liveTime = -1; // the first tick writes the mode line
    startTimer (kTimerMs);
}

RevenantEditor::~RevenantEditor()
{
    // The timer goes first, so no tick can run while the members it uses are being torn down.
    stopTimer();
    // JUCE requires a look-and-feel to be detached before it is destroyed, and lnf is a member of
    // this editor.
    setLookAndFeel (nullptr);
}

void RevenantEditor::paint (juce::Graphics& g) { g.fillAll (NanoUI::kBackdrop); }

// The pages are always laid out at the design size, and only the transform follows the window. At
// half the design width and height the scale is 0.5. When the proportions differ, the smaller
// ratio wins so that nothing is cut off.
void RevenantEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    // A window without area would give a scale of zero, which is not a usable transform.
    if (w <= 0 || h <= 0)
        return;
    const float s = juce::jmin ((float) w / (float) kDesignWidth, (float) h / (float) kDesignHeight);
    pageHost.setBounds (0, 0, kDesignWidth, kDesignHeight);
    pageHost.setTransform (juce::AffineTransform::scale (s));
    frontPage.setBounds (0, 0, kDesignWidth, kDesignHeight);
    vaultController->getPage().setBounds (0, 0, kDesignWidth, kDesignHeight);
}

// Returning true consumes the key, and false leaves it for others such as the host. Swell commands
// call the same callbacks as the Vault page's own controls, so both routes act alike.
bool RevenantEditor::keyPressed (const juce::KeyPress& key)
{
    auto& swell = getVaultPage().swell;
    // The key counts as handled even when no callback is set, so it does not fall through to the
    // host.
    const auto run = [] (const std::function<void()>& action)
    {
        if (action)
            action();
        return true;
    };
    switch (editorkeys::commandFor (key))
    {
        case editorkeys::Command::undo:
            undo();
            return true;
        case editorkeys::Command::redo:
            redo();
            return true;
        case editorkeys::Command::createSwell:
            return run (swell.onCreateSwell);
        case editorkeys::Command::exportWav:
            return run (swell.onExport);
        case editorkeys::Command::print:
            return run (swell.onPrint);
        case editorkeys::Command::playOrStop:
        {
            // The front page has no audition of its own: Space stays the host's there.
            if (! vaultOpen)
                return false;
            // Playback follows the focus: the source plays when its lane or something inside it
            // has the focus, otherwise the swell does.
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            const bool sourceFocused = focused != nullptr && (focused == &swell.sourceLane() || swell.sourceLane().isParentOf (focused));
            return run (sourceFocused ? swell.onPlaySource : swell.onPlaySwell);
        }
        case editorkeys::Command::openManual:
            runUtilityItem (VaultMenus::utilityManual);
            return true;
        case editorkeys::Command::focusNext:
        case editorkeys::Command::focusPrevious:
            // Both focus commands share this branch, so the key is looked up again to tell the
            // direction.
            moveFocus (editorkeys::commandFor (key) == editorkeys::Command::focusNext);
            return true;
        case editorkeys::Command::none:
            break;
    }
    return false;
}

// JUCE asks a component's parents for a traverser when focus moves on. moveFocus uses the same
// type to find its starting point, which keeps the two orders alike.
std::unique_ptr<juce::ComponentTraverser> RevenantEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<editorkeys::ControlTraverser>();
}

// Steps on from the focused control when it lies inside the editor. With the focus on the editor
// itself, elsewhere or nowhere, it starts at the first control going forwards or at the last going
// backwards.
void RevenantEditor::moveFocus (bool forwards)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused != nullptr && focused != this && isParentOf (focused))
    {
        focused->moveKeyboardFocusToSibling (forwards);
        return;
    }
    editorkeys::ControlTraverser traverser;
    const auto all = traverser.getAllComponents (this);
    if (! all.empty())
        (forwards ? all.front() : all.back())->grabKeyboardFocus();
}

// Shows exactly one page.
void RevenantEditor::setVaultOpen (bool open)
{
    vaultOpen = open;
    auto& vaultPage = vaultController->getPage();
    // This has to run before setVisible, while the old visibility still tells a real opening from
    // a repeated call. The controller hears only of the former.
    if (open && ! vaultPage.isVisible())
        vaultController->pageOpening();
    vaultPage.setVisible (open);
    frontPage.setVisible (! open);
    // The argument false raises the page without taking the keyboard focus.
    if (open)
        vaultPage.toFront (false);
    resized();
}

//==============================================================================
void RevenantEditor::bindFrontPage()
{
    // A drag arrives as begin, values, end. valueChanged depends on that order, because it checks
    // whether a gesture is already open for the parameter.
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
    // The latency is reported at once here. The timer would do it too, but only on its next tick.
    frontPage.actions.live.liveModeToggled = [this] (bool on)
    {
        processor.pushLiveLatencyIfChanged();
        liveViewMode = on;
    };
    frontPage.actions.live.liveViewChanged = [this] (bool liveView)
    { liveViewMode = liveView; };
    frontPage.actions.live.previewLive = [this]
    { previewLive(); };
    frontPage.live.scope.feed = processor.scopeFeed();

    // The header reaches presets only through these functions, and each call reads the processor's
    // present state, so nothing here can go stale.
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
    {
        // The scope lasts for the whole load, so everything the preset changes becomes a single
        // undo step. Reset below works the same way.
        EditHistory::Scope step (processor.history, "Load Preset");
        processor.session.loadPreset (index);
    };
    m.save = [this] (const juce::String& name)
    { processor.session.saveUserPreset (name); };
    m.deleteCurrent = [this]
    { return processor.session.deleteUserPreset (processor.session.currentPreset.load()); };
    m.reset = [this]
    {
        EditHistory::Scope step (processor.history, "Reset");
        processor.session.resetToDefault();
    };
    // Lets the controls follow a changed setting at once instead of on the next tick.
    m.settingsChanged = [this]
    { syncControlsFromProcessor(); };
    m.openUtilityMenu = [this]
    { showUtilityMenu(); };
}

// Opens the undo step before any value changes. The host hears only of the outermost gesture: if a
// wheel turn starts during a drag, the depth goes 0, 1, 2 and the host gets one begin. Hosts
// expect begin and end calls to be paired, and the counter keeps them so.
void RevenantEditor::gestureBegin (ControlId id)
{
    processor.history.beginEdit();
    if (auto* pid = parameterIdFor (id))
        if (auto* param = processor.parameters.getParameter (pid))
            if (openGestures[pid]++ == 0)
                param->beginChangeGesture();
}

// Closes what gestureBegin opened, first towards the host and then in the undo history.
void RevenantEditor::gestureEnd (ControlId id)
{
    if (auto* pid = parameterIdFor (id))
        if (auto* param = processor.parameters.getParameter (pid))
        {
            // The depth returns 2, 1, 0 and only the last step ends the host's gesture. An end
            // without a matching begin leaves the depth at zero and tells the host nothing.
            auto& depth = openGestures[pid];
            if (depth > 0 && --depth == 0)
                param->endChangeGesture();
        }

    // Knobs merge a wheel run or held arrow key into one step; choices and switches never merge.
    juce::String name = "Change Engine Knob";
    bool mergeable = true;
    if (auto* pid = parameterIdFor (id))
        if (auto* param = processor.parameters.getParameter (pid))
        {
            name = "Change " + param->getName (64);
            mergeable = dynamic_cast<juce::AudioParameterFloat*> (param) != nullptr;
        }
    // This switch is not a host parameter, so the lookup above does not name it and it needs its
    // own name. As an on/off choice it must not merge.
    if (id == ControlId::outFilterWet)
    {
        name = "Change Filter Target";
        mergeable = false;
    }
    // Called for every control, with a parameter or not, to balance the beginEdit in gestureBegin.
    processor.history.endEdit (name, mergeable);
}

// Serves both undo and redo. The controls are refreshed only after a step was really applied, and
// the other outcomes just report why nothing happened.
void RevenantEditor::stepHistory (bool redo)
{
    auto& history = processor.history;
    // The name is read before the step, because afterwards the history would name the next step
    // instead.
    const auto name = redo ? history.redoName() : history.undoName();
    switch (redo ? history.redo() : history.undo())
    {
        case EditHistory::Outcome::busy:
            setVaultStatus (redo ? "Rendering swell... redo when it has finished" : "Rendering swell... undo when it has finished");
            return;
        case EditHistory::Outcome::nothingToDo:
            setVaultStatus (redo ? "Nothing to redo" : "Nothing to undo");
            return;
        case EditHistory::Outcome::done:
            break;
    }
    // Combo box ids start at 1, since JUCE uses 0 for no selection: preset 0 has id 1. No
    // notification is sent, so showing the restored preset does not load it again.
    frontPage.header.presetBox.setSelectedId (processor.session.currentPreset + 1, juce::dontSendNotification);
    syncControlsFromProcessor();
    frontPage.header.updatePresetStatus();
    vaultController->afterHistoryStep (history.lastApplied());
    refreshEvidenceScope();
    setVaultStatus ((redo ? "Redo: " : "Undo: ") + name);
}

// A value takes one of three routes: host parameters go through the host, the filter target is
// written straight to the settings, and engine knobs go into the shared knob arrays.
void RevenantEditor::valueChanged (ControlId id, float v)
{
    if (auto* pid = parameterIdFor (id))
    {
        // Inside an open gesture the value goes straight to the host so the whole
        // drag stays one gesture; pushParam would wrap each value in its own.
        auto* param = processor.parameters.getParameter (pid);
        // The control delivers the value in the parameter's own units, while the host expects 0 to
        // 1, hence the conversion and the clamp.
        if (param != nullptr && openGestures[pid] > 0)
            param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, param->convertTo0to1 (v)));
        else
            processor.pushParam (pid, v);
        return;
    }

    if (id == ControlId::outFilterWet)
    {
        // The switch arrives as a number, and anything above 0.5 counts as on.
        processor.settings.output.outFilterWet = v > 0.5f;
        if (! processor.settings.flags.suppressDirty)
            processor.settings.flags.presetDirty = true;
        return;
    }

    // A negative index means the control is not a knob of that engine. A control that belongs to
    // neither is ignored.
    const int r = reverbKnobIndex (id), d = delayKnobIndex (id);
    if (r < 0 && d < 0)
        return;
    {
        // The knob arrays are shared, so the write needs their lock. The block releases it before
        // knobArrayChanged may wake the render thread, which then does not have to wait for it.
        std::lock_guard<std::mutex> lock (processor.settings.knobs.lock);
        if (r >= 0)
            processor.settings.knobs.reverb[(size_t) r] = v;
        else
            processor.settings.knobs.delay[(size_t) d] = v;
    }
    knobArrayChanged();
}

// Engine knobs do not pass through host parameters, so their consequences are flagged here by
// hand: the preset is edited, and the swell no longer matches its settings.
void RevenantEditor::knobArrayChanged()
{
    if (! processor.settings.flags.suppressDirty)
        processor.settings.flags.presetDirty = true;
    processor.settings.flags.swellSettingsChanged = true;
    if (processor.settings.live.liveMode)
    {
        // The flag is set before the wake-up so that the woken thread finds it. With live mode off
        // there is no kernel to refresh, and the thread is left alone.
        processor.settings.flags.liveKernelDirty = true;
        processor.wakeRenderThread();
    }
}

// Takes a snapshot of what the front page shows. The fields are read one after another while other
// threads may write, so it can mix old and new values. That heals itself, because the next tick
// sees a difference and syncs again.
FrontPanelState RevenantEditor::readFrontPanelState() const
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
    // The values are matched by position, so their order has to stay that of the macros member in
    // FrontPanelState.
    s.macros = { p.settings.macros.pull, p.settings.macros.tail, p.settings.macros.ghost, p.settings.macros.damage, p.settings.macros.reveal, p.settings.macros.width, p.settings.macros.level, p.settings.macros.ringout };
    const auto dk = p.settings.knobs.delayCopy();
    const auto rk = p.settings.knobs.reverbCopy();
    // Copies no more than the shorter of the two lengths. Places beyond the engine's knobs keep
    // their default value.
    std::copy (dk.begin(), dk.begin() + (long) juce::jmin (dk.size(), s.delayKnobs.size()), s.delayKnobs.begin());
    std::copy (rk.begin(), rk.begin() + (long) juce::jmin (rk.size(), s.reverbKnobs.size()), s.reverbKnobs.begin());
    return s;
}

// Remembering the snapshot keeps the next tick from doing the same work again. The tempo step
// comes last because sync puts the stored value on the delay time knob, and a synced delay must
// show the time derived from the tempo.
void RevenantEditor::syncControlsFromProcessor()
{
    lastSynced = readFrontPanelState();
    frontPage.sync (lastSynced);
    syncDelayTimeToTempo();
}

//==============================================================================
void RevenantEditor::timerCallback()
{
    tickFrontPanel();
    // The Vault page's steps follow the front panel's.
    vaultController->tick();
    // Ticks run faster while a render is awaited so that its result shows up soon. The timer is
    // restarted only when the interval changes, since startTimer begins the countdown afresh.
    const int interval = vaultController->waitingForRender() ? kRenderWatchMs : kTimerMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void RevenantEditor::tickFrontPanel()
{
    auto& p = processor;
    // Read once, so the whole tick works with one value even if automation flips the switch
    // meanwhile. The toggle has to be compared with it before the sync further down, which moves
    // the toggle and would hide the change.
    const bool liveMode = p.settings.live.liveMode;

    // Live Preverb switched by automation or a preset: the view follows it.
    if (frontPage.live.liveToggle.getToggleState() != liveMode)
        liveViewMode = liveMode;

    // Host automation and state loads move the controls; the comparison keeps
    // an idle tick from touching any of them.
    if (const auto state = readFrontPanelState(); ! (state == lastSynced))
    {
        lastSynced = state;
        frontPage.sync (state);
    }
    frontPage.live.setLiveViewButton (liveMode, liveViewMode);

    // A switch between views repaints once. While the live view is shown its content keeps moving,
    // so it repaints on every tick unless the Vault covers it.
    auto& scope = frontPage.live.scope;
    const bool showLive = liveMode && liveViewMode;
    if (scope.showLive != showLive)
    {
        scope.showLive = showLive;
        scope.repaint();
    }
    else if (showLive && ! vaultOpen)
        scope.repaint();

    // The badge inputs are packed into one number, so a single comparison tells whether the badges
    // need redrawing.
    const int badges = frontstatus::badgeCode (liveMode, p.settings.chain.delayFlavor, p.settings.chain.delayBlend, p.settings.chain.reverbFlavor, p.settings.chain.reverbBlend);
    if (badges != badgeState)
    {
        badgeState = badges;
        frontPage.refreshBadges();
    }

    p.pushLiveLatencyIfChanged();

    // With live mode off the other fields keep their defaults, so a changing tempo or latency does
    // not rewrite a line that would not show it.
    frontstatus::ModeLineInputs in;
    in.liveMode = liveMode;
    if (liveMode)
    {
        in.latencySamples = p.getLatencySamples();
        in.sampleRate = p.getCurrentRate();
        in.hostBpm = p.transport.hostBpm;
        in.captureBpm = p.capture.getFinishedCapture().bpm;
        in.liveTime = p.settings.live.liveTime;
        in.liveFeel = p.settings.live.liveFeel;
        in.numerator = p.transport.hostNumerator;
        in.denominator = p.transport.hostDenominator;
        in.kernelReady = p.liveStage.live.kernelReady();
    }
    if (! (in == modeLineShown))
    {
        modeLineShown = in;
        frontPage.live.setModeLine (frontstatus::modeLine (in));
    }

    // Runs on every tick because the host's tempo can change without any setting changing.
    syncDelayTimeToTempo();

    // The audition kind counts only during playback, so a kind left over from an earlier one does
    // not light the preview button.
    const int kind = p.audition.auditionPlaying ? p.audition.auditionKind.load() : 0;
    frontPage.live.setPreviewPlaying (kind == AuditionPlayer::kindLivePreview);

    // exchange reads and clears the flag in one step. A state that arrives while onStateApplied is
    // running sets it again and is picked up on the next tick.
    if (p.session.stateApplied.exchange (false))
        onStateApplied();

    // A requested render counts as busy too, which covers the gap before it starts. Preset
    // controls are locked meanwhile, and only a change of state touches them.
    const bool busy = p.studio.swellRendering || p.studio.renderRequested;
    if (busy != frontBusyShown)
    {
        frontBusyShown = busy;
        auto& bar = frontPage.header;
        for (juce::Component* c : std::initializer_list<juce::Component*> { &bar.prevButton, &bar.nextButton, &bar.saveAsButton, &bar.resetButton, &bar.presetBox })
            c->setEnabled (! busy);
    }

    frontPage.header.updatePresetStatus();
    refreshEvidenceIfChanged();
}

// A loaded state can replace the preset, the controls and the Vault together, so all of them are
// refreshed in one go, much as after an undo step.
void RevenantEditor::onStateApplied()
{
    frontPage.header.presetBox.setSelectedId (processor.session.currentPreset + 1, juce::dontSendNotification);
    syncControlsFromProcessor();
    vaultController->onStateApplied();
    refreshEvidenceScope();
}

// Makes the delay time knob show the time that follows from division and tempo. This is display
// only: no notification is sent, so neither the stored knob value nor the undo history changes.
void RevenantEditor::syncDelayTimeToTempo()
{
    auto& chain = processor.settings.chain;
    auto& delay = frontPage.delay;
    // The test for an empty list also protects the access to knobs[0] below.
    if (! chain.delaySync || delay.knobs.isEmpty())
        return;
    auto& time = delay.knobs[0]->slider;
    // A flavor without engine knobs has no time to show; a held knob is the user's.
    if (! time.isEnabled() || time.isMouseButtonDown())
        return;
    const double target = frontstatus::syncedDelayTarget (processor.studio.getChain().syncedDelayMs, chain.delayDivision, processor.transport.hostBpm);
    // The half-unit tolerance stops rounding from moving the slider on every tick. With 500 shown,
    // a target of 500.4 is left alone and 501 is applied.
    if (std::abs (time.getValue() - target) > 0.5)
        time.setValue (target, juce::dontSendNotification);
}

//==============================================================================
void RevenantEditor::refreshEvidenceIfChanged()
{
    // Collects cheap values that change when the evidence does. Comparing them spares an idle tick
    // from measuring the audio again.
    auto& v = processor.vault;
    auto& st = processor.studio;
    EvidenceSignature sig;
    sig.audio = v.audioStamp;
    sig.swell = st.swellStamp;
    sig.activeSource = v.activeSource;
    sig.trimIn = v.trimIn;
    sig.trimOut = v.trimOut;
    sig.swellTrimIn = st.swellTrimIn;
    sig.swellTrimOut = st.swellTrimOut;
    sig.swellBody = st.swellBodyLength;
    sig.busy = st.renderBusy || st.renderRequested;
    sig.valid = st.swellValid;
    if (sig == evidenceShown && ! evidencePending)
        return;
    // The signature is stored even if the refresh then fails to get the lock. In that case
    // evidencePending stays set and forces another try, although the signature no longer differs.
    evidenceShown = sig;
    refreshEvidenceScope();
}

void RevenantEditor::refreshEvidenceScope()
{
    // A render or a rate change holds the lock while it rewrites the buffers:
    // the scope keeps what it shows and measures on a later tick.
    auto lock = processor.studio.lockForView();
    // The lock is held until the function returns, because the views built below point straight
    // into the studio's and Vault's buffers. The final refresh therefore has to stay inside this
    // function.
    evidencePending = ! lock.owns_lock();
    if (evidencePending)
        return;

    auto& v = processor.vault;
    auto& st = processor.studio;
    EvidenceSourceView source;
    // Without a valid active slot the source view keeps its defaults and points to no audio.
    if (v.activeSource >= 0 && v.activeSource < Vault::kNumSlots)
    {
        const auto& slot = v.sources[(size_t) v.activeSource];
        // Only pointers and sizes are passed, without copying audio. The buffer's address tells
        // one slot from another, and contentStamp tells new content in the same slot.
        source.buffer = { slot.audio.getArrayOfReadPointers(), slot.audio.getNumChannels(), slot.audio.getNumSamples() };
        source.identity = &slot.audio;
        source.slotSamples = slot.numSamples;
        source.slotRate = slot.sampleRate;
    }
    source.contentStamp = v.audioStamp;
    source.trimIn = v.trimIn;
    source.trimOut = v.trimOut;
    source.sessionRate = v.currentSampleRate;

    EvidenceSwellView swell;
    swell.renderBusyOrRequested = st.renderBusy || st.renderRequested;
    swell.printed = st.swellValid;
    swell.buffer = { st.swellBuffer.getArrayOfReadPointers(), st.swellBuffer.getNumChannels(), st.swellBuffer.getNumSamples() };
    swell.length = st.swellLength;
    swell.trimIn = st.swellTrimIn;
    swell.trimOut = st.swellTrimOut;
    swell.landing = st.swellBodyLength;
    swell.rate = st.swellRate;

    evidenceLayers.refresh (source, swell, frontPage.live.scope);
}

//==============================================================================
void RevenantEditor::setVaultStatus (const juce::String& text)
{
    // The text is kept even when no sink is set yet, so this can be called at any time.
    vaultStatus = text;
    if (vaultStatusSink)
        vaultStatusSink (text);
}

// Updates the button at once from the outcome. Later ticks keep it in step with what is really
// playing.
void RevenantEditor::previewLive()
{
    const auto outcome = livepreview::toggle (processor);
    setVaultStatus (livepreview::statusFor (outcome));
    frontPage.live.setPreviewPlaying (outcome == livepreview::Outcome::playing);
}

void RevenantEditor::showUtilityMenu()
{
    // The menu is shown asynchronously, so this returns before anything is chosen. The editor may
    // be closed while the menu is open, hence the safe pointer in the callback. A dismissed menu
    // reports item 0, which runUtilityItem ignores.
    auto options = juce::PopupMenu::Options().withTargetComponent (&frontPage.header.menuButton);
    VaultMenus::makeUtilityMenu (processor.settings.ahead.renderAhead.load()).showMenuAsync (options, [safe = juce::Component::SafePointer<RevenantEditor> (this)] (int item)
        {
            if (safe != nullptr)
                safe->runUtilityItem (item); });
}

// Carries out a menu choice. The manual shortcut in keyPressed comes through here too, so key and
// menu do the same thing.
void RevenantEditor::runUtilityItem (int item)
{
    switch (item)
    {
        case VaultMenus::utilityOpenVault:
            setVaultOpen (true);
            break;
        case VaultMenus::utilityAuditionTail:
            // Exactly what the Vault's own button does: start or stop, with its status.
            if (auto& auditionTail = getVaultPage().filter.onAuditionTail)
                auditionTail();
            break;
        case VaultMenus::utilityRenderAhead:
        {
            // A crowded machine may want the render thread idle between actions.
            const bool on = ! processor.settings.ahead.renderAhead.load();
            // Stored before the wake-up, so the render thread acts on the new value straight away,
            // whether it was switched on or off.
            processor.settings.ahead.renderAhead = on;
            processor.wakeRenderThread();
            // If saving fails, the new setting still applies to this processor, and the status
            // line says that it was not stored.
            if (! preferences::setRenderAhead (on))
                setVaultStatus ("Could not save the preference to " + preferences::file().getFullPathName());
            else
                setVaultStatus (on ? "Swells are rendered ahead while you listen" : "Swells are rendered only when asked for");
            break;
        }
        case VaultMenus::utilityManual:
            setVaultStatus (manualLauncher.launch (this));
            break;
        case VaultMenus::utilityRevealLibrary:
        {
            // createDirectory also succeeds when the folder already exists, so the same call
            // serves the first use and every later one.
            const auto dir = vaultLibraryDir();
            if (dir.createDirectory())
                dir.revealToUser();
            else
                setVaultStatus ("Could not create the Library folder");
            break;
        }
        default:
            break;
    }
}
