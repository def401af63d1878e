/*
 * Runs the header strip, where the user steps through, picks, saves, deletes and resets presets.
 * The bar keeps no preset list: each action calls a Model function, then reads the entries,
 * current index and dirty flag back to refresh the combo box and status line. Model index i is
 * combo id i + 1, which leaves 0 for no preset. The Model is held by reference and must outlive
 * the bar; its functions may be unset, as each is tested before it is called.
 */
#include "PresetBar.h"

#include "Announce.h"

PresetBar::PresetBar (const Model& m)
    : model (m)
{
    prevButton.onClick = [this]
    { step (-1); };
    nextButton.onClick = [this]
    { step (1); };
    presetBox.onChange = [this]
    {
        const int id = presetBox.getSelectedId();
        const int count = model.entries ? (int) model.entries().size() : 0;
        if (id > 0 && id - 1 < count && model.load)
        {
            model.load (id - 1);
            afterLoad();
        }
    };
    menuButton.setTooltip ("Utilities - tail type, audition, library folder, plugin info.");
    menuButton.onClick = [this]
    {
        if (model.openUtilityMenu)
            model.openUtilityMenu();
    };
    saveAsButton.onClick = [this]
    { openSaveDialog(); };
    delButton.onClick = [this]
    {
        // When nothing was deleted the list is unchanged, so only the status line needs
        // refreshing.
        if (! model.deleteCurrent || ! model.deleteCurrent())
        {
            updatePresetStatus();
            return;
        }
        // Deleting shifts the indices behind the removed entry, so the menu is rebuilt before a
        // new target is chosen.
        rebuildPresetMenu();
        const int count = model.entries ? (int) model.entries().size() : 0;
        // With no current preset, -1 becomes 0 and the first entry is loaded. An empty list fails
        // the check below and loads nothing, but the display is still refreshed.
        const int target = juce::jmax (model.current ? model.current() : 0, 0);
        if (target < count && model.load)
            model.load (target);
        afterLoad();
    };
    resetButton.onClick = [this]
    {
        if (model.reset)
            model.reset();
        presetBox.setSelectedId (0, juce::dontSendNotification);
        if (model.settingsChanged)
            model.settingsChanged();
        updatePresetStatus();
    };

    statusLine.setFont (NanoUI::labelFont (11.0f, true));
    statusLine.setColour (juce::Label::textColourId, NanoUI::kText);
    statusLine.setColour (juce::Label::backgroundColourId, juce::Colour (0xFF0D1116));
    statusLine.setColour (juce::Label::outlineColourId, juce::Colour (0x22FFFFFF));
    statusLine.setMinimumHorizontalScale (0.8f);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &prevButton, &presetBox, &nextButton, &menuButton, &statusLine, &saveAsButton, &delButton, &resetButton })
        addAndMakeVisible (c);
}

PresetBar::~PresetBar() = default;

// Moves one entry and wraps at both ends. Adding count keeps the left side of % from going
// negative: with 5 entries, "<" from 0 gives (0 + 5 - 1) % 5 = 4, and ">" from 4 gives 0.
void PresetBar::step (int delta)
{
    const int count = model.entries ? (int) model.entries().size() : 0;
    if (count == 0 || ! model.load)
        return;
    const int current = model.current ? model.current() : -1;
    // From no preset, "<" goes to the last entry and ">" to the first.
    const int target = current < 0 ? (delta < 0 ? count - 1 : 0) : (current + count + delta) % count;
    model.load (target);
    afterLoad();
}

void PresetBar::afterLoad()
{
    // Shows the index the model reports, not the one requested. The selection is silent because a
    // notification would run onChange and load the preset a second time.
    presetBox.setSelectedId ((model.current ? model.current() : -1) + 1, juce::dontSendNotification);
    if (model.settingsChanged)
        model.settingsChanged();
    updatePresetStatus();
}

// Adds a heading wherever the category differs from the previous entry's, so entries must arrive
// grouped or a heading repeats. Headings take no id, which keeps ids in step with entry indices.
void PresetBar::rebuildPresetMenu()
{
    presetBox.clear (juce::dontSendNotification);
    const auto entries = model.entries ? model.entries() : std::vector<Entry>();
    juce::String lastCategory;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].category != lastCategory)
        {
            presetBox.addSectionHeading (entries[i].category);
            lastCategory = entries[i].category;
        }
        presetBox.addItem (entries[i].name, (int) i + 1);
    }
    presetBox.setSelectedId ((model.current ? model.current() : -1) + 1, juce::dontSendNotification);
}

// Builds text such as "Pads / Glass *", where the star marks unsaved changes; without a current
// preset it reads "Default" or "Default *".
void PresetBar::updatePresetStatus()
{
    const auto entries = model.entries ? model.entries() : std::vector<Entry>();
    const int current = model.current ? model.current() : -1;
    juce::String text = "Default";
    if (current >= 0)
    {
        const bool inside = current < (int) entries.size();
        text = (inside ? entries[(size_t) current].category : juce::String()) + " / " + (inside ? entries[(size_t) current].name : juce::String());
    }
    if (model.dirty && model.dirty())
        text << " *";
    // Announces only a changed text, so this can be called repeatedly without repeating the
    // message.
    if (statusLine.getText() != text)
    {
        statusLine.setText (text, juce::dontSendNotification);
        announce::status (text);
    }
    // Only a user preset that is really in the list can be deleted.
    delButton.setEnabled (current >= 0 && current < (int) entries.size() && ! entries[(size_t) current].isFactory);
}

void PresetBar::openSaveDialog()
{
    // Assigning here destroys any dialog still open, which is why the callback below compares
    // pointers before it uses the window.
    saveDialog = std::make_unique<juce::AlertWindow> ("Save preset", "Name your preset:", juce::MessageBoxIconType::NoIcon);
    saveDialog->addTextEditor ("name", "My Preset", {});
    saveDialog->addButton ("Save", 1);
    saveDialog->addButton ("Cancel", 0);

    auto* window = saveDialog.get();
    saveDialog->enterModalState (true,
        juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<PresetBar> (this), window] (int result)
            {
                // The bar may be gone, or a newer dialog may have replaced this one.
                if (safe == nullptr || safe->saveDialog.get() != window)
                    return;
                if (result == 1)
                {
                    const auto name = window->getTextEditorContents ("name").trim();
                    // A blank name closes the dialog without saving.
                    if (name.isNotEmpty() && safe->model.save)
                    {
                        safe->model.save (name);
                        safe->rebuildPresetMenu();
                        safe->updatePresetStatus();
                    }
                }
                // Must come last, since it destroys the window. The false passed below stops JUCE
                // from deleting the dialog itself, as saveDialog owns it.
                safe->saveDialog.reset(); }),
        false);
}

void PresetBar::paint (juce::Graphics& g)
{
    const int h = getHeight();
    if (header.isValid() && header.getWidth() > 0 && header.getHeight() > 0)
    {
        const juce::Rectangle<float> box (0.0f, 0.0f, std::floor (8.08f * (float) h), (float) h);
        // The smaller ratio fits the whole image without distortion: in a strip 100 high, a 2000
        // by 400 image has ratios of about 0.4 and 0.25, so it is drawn 500 by 100.
        const float scale = juce::jmin (box.getWidth() / (float) header.getWidth(), box.getHeight() / (float) header.getHeight());
        const float w = (float) header.getWidth() * scale, ih = (float) header.getHeight() * scale;
        g.drawImage (header, juce::Rectangle<float> (0.0f, (float) h / 2 - ih / 2, w, ih), juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        g.setColour (NanoUI::kCyan.withAlpha ((juce::uint8) 0xB2));
        g.setFont (NanoUI::labelFont (26.0f, true));
        g.drawText ("REVENANT", getLocalBounds().reduced (8), juce::Justification::centredLeft, false);
    }
}

void PresetBar::resized()
{
    // Positions are page coordinates; subtracting the strip's origin (10, 8) puts prevButton at
    // (828, 10).
    auto place = [] (juce::Component& c, juce::Rectangle<int> page)
    { c.setBounds (page - pageArea().getPosition()); };
    place (prevButton, { 838, 18, 24, 27 });
    place (presetBox, { 866, 18, 378, 27 });
    place (nextButton, { 1248, 18, 24, 27 });
    place (menuButton, { 1278, 18, 32, 27 });
    place (statusLine, { 838, 51, 286, 24 });
    place (saveAsButton, { 1134, 51, 66, 24 });
    place (delButton, { 1205, 51, 44, 24 });
    place (resetButton, { 1254, 51, 56, 24 });
}
