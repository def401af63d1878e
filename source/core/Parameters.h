#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The thirty host parameters, declared once as data in host order.
namespace rvparams
{
enum class Kind
{
    Float,
    Bool,
    Choice
};

struct ParamDef
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum, maximum, interval, skew;
    float defaultValue; // plain value; choice index; 0/1 for bools
    std::vector<const char*> choices;
};

const std::vector<ParamDef>& table();
const ParamDef* find (const juce::String& id);

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// Choice lists the rest of the code refers to by index.
const juce::StringArray& liveTimeChoices();
const juce::StringArray& tailTypeChoices();
const juce::StringArray& delayFlavorChoices();
const juce::StringArray& reverbFlavorChoices();
const juce::StringArray& delayDivisionChoices();
} // namespace rvparams
