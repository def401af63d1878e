#pragma once

#include "NanoUI.h"

#include <vector>

// The header strip: artwork and the preset bar. Message thread only; the preset
// list lives elsewhere and is reached through PresetBar::Model.
class PresetBar : public juce::Component
{
public:
    struct Entry
    {
        juce::String name, category;
        bool isFactory = true;
    };

    struct Model
    {
        std::function<std::vector<Entry>()> entries;
        std::function<int()> current; // -1 for none
        std::function<bool()> dirty;
        std::function<void (int index)> load;                // apply the entry, make it current, clear dirty
        std::function<void (const juce::String& name)> save; // write the user preset, reload, make it current, clear dirty
        std::function<bool()> deleteCurrent;                 // remove the current user preset's file and reload; true when deleted
        std::function<void()> reset;                         // default state, no current preset, clear dirty
        std::function<void()> settingsChanged;               // controls must be brought back in line
        std::function<void()> openUtilityMenu;
    };

    explicit PresetBar (const Model& model);
    ~PresetBar() override;

    void rebuildPresetMenu();
    void updatePresetStatus();
    void setHeaderImage (const juce::Image& image) { header = image; repaint(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    // The open "Save As" dialog, if any.
    juce::AlertWindow* getSaveDialog() const { return saveDialog.get(); }

    juce::TextButton prevButton { "<" }, nextButton { ">" }, saveAsButton { "Save As" }, delButton { "Del" }, resetButton { "Reset" };
    juce::ComboBox presetBox;
    NanoUI::HamburgerButton menuButton;
    juce::Label statusLine;

    static juce::Rectangle<int> pageArea() { return { 10, 8, 1300, 100 }; }

private:
    void step (int delta);
    void afterLoad();
    void openSaveDialog();

    const Model& model;
    juce::Image header;
    std::unique_ptr<juce::AlertWindow> saveDialog;
};
