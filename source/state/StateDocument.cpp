/*
 * Reads typed values out of juce::var objects. The numeric readers check in the same order: object
 * and key, number type, finiteness for doubles, then clamp and convert, and a failed check returns
 * the caller's default. readInt hands its value to toInt, so keyed values and array elements are
 * converted alike.
 */
#include "state/StateDocument.h"

#include <cmath>

namespace rvstate
{
// Booleans and numeric strings do not count, although juce::var would convert both, so a stored
// "3" or true gives the default.
bool isNumber (const juce::var& v) { return v.isInt() || v.isInt64() || v.isDouble(); }

float readFloat (const juce::var& obj, const juce::Identifier& key, float def, float lo, float hi)
{
    if (! obj.isObject() || ! obj.hasProperty (key))
        return def;
    const auto& v = obj[key];
    if (! isNumber (v))
        return def;
    const double d = (double) v;
    if (! std::isfinite (d))
        return def;
    // The clamp runs in double, so 1e300 becomes hi before it is narrowed to float.
    return (float) juce::jlimit ((double) lo, (double) hi, d);
}

int readInt (const juce::var& obj, const juce::Identifier& key, int def, int lo, int hi)
{
    if (! obj.isObject() || ! obj.hasProperty (key))
        return def;
    return toInt (obj[key], def, lo, hi);
}

int toInt (const juce::var& v, int def, int lo, int hi)
{
    if (! isNumber (v))
        return def;
    const double d = (double) v;
    if (! std::isfinite (d))
        return def;
    // Clamp before converting: a huge double does not fit an int.
    return (int) std::trunc (juce::jlimit ((double) lo, (double) hi, d));
}

juce::int64 readInt64 (const juce::var& obj, const juce::Identifier& key, juce::int64 def, juce::int64 lo, juce::int64 hi)
{
    if (! obj.isObject() || ! obj.hasProperty (key))
        return def;
    const auto& v = obj[key];
    if (! isNumber (v))
        return def;
    // Integers bypass double, which is exact only up to 2^53; larger values would lose their low
    // digits.
    if (v.isInt() || v.isInt64())
        return juce::jlimit (lo, hi, (juce::int64) v);
    const double d = (double) v;
    if (! std::isfinite (d))
        return def;
    return (juce::int64) std::trunc (juce::jlimit ((double) lo, (double) hi, d));
}

bool readBool (const juce::var& obj, const juce::Identifier& key, bool def)
{
    if (! obj.isObject() || ! obj.hasProperty (key) || ! obj[key].isBool())
        return def;
    return (bool) obj[key];
}

bool hasBool (const juce::var& obj, const juce::Identifier& key) { return obj.isObject() && obj.hasProperty (key) && obj[key].isBool(); }

juce::String readString (const juce::var& obj, const juce::Identifier& key)
{
    if (! obj.isObject() || ! obj.hasProperty (key) || ! obj[key].isString())
        return {};
    return obj[key].toString();
}

juce::var childObject (const juce::var& obj, const juce::Identifier& key)
{
    if (! obj.isObject() || ! obj.hasProperty (key))
        return {};
    const auto& v = obj[key];
    // The returned var refers to the same reference-counted object, so a write through it also
    // changes the parent.
    return v.getDynamicObject() != nullptr && ! v.isArray() ? v : juce::var();
}
} // namespace rvstate
