#pragma once

#include <cstddef>
#include <string>

namespace rvpreset
{
// Follows JSON text one character at a time, telling string contents (and
// their quotes) from everything else.
struct JsonStringTracker
{
    bool inString = false, escaped = false;

    bool inside (char c)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            return true;
        }
        inString = c == '"';
        return inString;
    }
};

// JUCE's JSON reader overflows a signed integer on a number with 19 or more
// integer digits or 9 or more exponent digits. Outside strings, such a number
// is rewritten as the same value in a short scientific form; beyond the range
// of a double it becomes 1e300 (or 0 when it is that small), so it reads as
// out of range and is clamped like any other. Everything else is copied as is.
// Any thread.
std::string screenJsonNumbers (const char* text, size_t numBytes);
} // namespace rvpreset
