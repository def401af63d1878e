#pragma once

#include "Knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The "TAIL / FILTER" plate of the Vault: tail type and its audition, and the final filter with
// its motion (toggles, slope, curve, mode, four cutoff knobs and the character knob). Displays
// what it is given and reports every change through its callbacks. Message thread only.
class VaultFilterPlate : public juce::Component
{
public:
    static constexpr juce::Point<int> kOrigin { 986, 56 };

    VaultFilterPlate();

    struct FilterSettings
    {
        bool on = false, motion = false;
        float hpfStart = 20.0f, hpfEnd = 20.0f, lpfStart = 20000.0f, lpfEnd = 20000.0f;
        int slope = 1, curve = 0, motionMode = 0;
        float drive = 0.25f;
    };

    // ---- actions --------------------------------------------------------------------------
    std::function<void (int)> onTailType; // 0..5
    std::function<void()> onAuditionTail;
    std::function<void (bool)> onFilterOn, onFilterMotion;
    std::function<void (int)> onSlope, onCurve, onMotionMode;
    /** A cutoff knob moved: 0 HPF, 1 HPF End, 2 LPF, 3 LPF End; value in hertz. */
    std::function<void (int, float)> onCutoff;
    std::function<void (float)> onDrive;
    std::function<void (bool)> onGesture; // a knob drag starts (true) or ends (false)

    // ---- state ----------------------------------------------------------------------------
    /** All filter controls from the stored settings, without notifications; enables the
        controls that matter and dims the end knobs while motion is off. */
    void setFilterSettings (const FilterSettings&);
    void setTailType (int tailType);
    /** The HPF and LPF knobs follow the moving cutoffs while a swell plays (no notification). */
    void showMovingCutoffs (float hpf, float lpf);
    /** "Audition Tail" reads "Stop" while the forward tail (audition kind 3) plays. */
    void setAuditionKind (int kind);
    void setBusy (bool busy);

    juce::Slider& cutoffKnob (int which) { return knobs[(size_t) which]; }
    juce::Slider& driveKnob() { return knobs[4]; }
    juce::ToggleButton& filterToggle() { return filterOn; }
    juce::ToggleButton& motionToggle() { return filterMotion; }
    juce::ComboBox& slopeBox() { return slope; }
    juce::ComboBox& curveBox() { return curve; }
    juce::ComboBox& motionModeBox() { return motionMode; }

    void resized() override;

private:
    void applyEnablement();

    juce::Label tailCaption, filterCaption, slopeCaption, curveCaption;
    juce::ComboBox tailType, slope, curve, motionMode;
    juce::TextButton auditionTail { "Audition Tail" };
    juce::ToggleButton filterOn { "Filter" }, filterMotion { "Motion" };
    std::array<Knob, 5> knobs; // HPF, HPF End, LPF, LPF End, Char
    std::array<juce::Label, 5> knobCaptions;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaultFilterPlate)
};
