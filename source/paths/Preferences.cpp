/*
 * Keeps the preferences as one JSON object that is read anew on each call, so nothing is cached
 * between calls.
 */
#include "paths/Preferences.h"

namespace preferences
{
namespace
{
constexpr const char* kRenderAhead = "renderAhead";

juce::var read()
{
    const auto f = file();
    if (! f.existsAsFile() || f.getSize() > 65536)
        return {};
    const auto parsed = juce::JSON::parse (f.loadFileAsString());
    return parsed.isObject() ? parsed : juce::var();
}
} // namespace

juce::File file()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Revenant").getChildFile ("preferences.json");
}

bool renderAhead()
{
    const auto v = read().getProperty (kRenderAhead, true);
    // A missing key, or a value that is not a boolean, counts as on.
    return v.isBool() ? (bool) v : true;
}

bool setRenderAhead (bool on)
{
    // The present contents are read first so that other keys survive the rewrite.
    auto state = read();
    if (! state.isObject())
        state = new juce::DynamicObject();
    state.getDynamicObject()->setProperty (kRenderAhead, on);
    const auto f = file();
    return f.getParentDirectory().createDirectory() && f.replaceWithText (juce::JSON::toString (state));
}
} // namespace preferences
