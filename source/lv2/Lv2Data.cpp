/*
 * Edits generated Turtle text line by line, relying on its exact line layout instead of parsing
 * it: lines that match an expected pattern are changed or dropped, and the others pass through.
 * The plugin data is read twice, first to count each parameter's scale points and then to write
 * the values, because a point's place depends on that count. The UI data needs one reading. Both
 * results end every line with a newline, even if the last input line had none.
 */
#include "lv2/Lv2Data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace lv2data
{
namespace
{
std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in (text);
    while (std::getline (in, line))
        lines.push_back (line);
    return lines;
}

bool startsWith (const std::string& s, const std::string& prefix) { return s.compare (0, prefix.size(), prefix) == 0; }

// "\t<key> <number><rest>": the number and what follows it.
bool splitNumber (const std::string& line, const std::string& key, double& value, std::string& rest)
{
    // The keys include the leading tabs and the trailing space, so the same predicate at another
    // indentation does not match.
    if (! startsWith (line, key))
        return false;
    const auto start = key.size();
    auto end = line.find_first_of (" \t;", start);
    if (end == std::string::npos)
        end = line.size();
    const std::string number = line.substr (start, end - start);
    char* parsedEnd = nullptr;
    value = std::strtod (number.c_str(), &parsedEnd);
    // The whole token has to be a number: "1abc" or an empty token is refused. The value may
    // already be overwritten then, so callers use it only on success.
    if (number.empty() || parsedEnd != number.c_str() + number.size())
        return false;
    rest = line.substr (end);
    return true;
}
} // namespace

std::string decimal (double value)
{
    if (! std::isfinite (value))
        value = 0.0;
    if (value == 0.0)
        value = 0.0; // no "-0.0"
    // The shortest text that reads back as the same float (the values are floats).
    char text[64] = {};
    // Nine significant digits tell any two floats apart, so the loop always ends on a text that
    // reads back. The float nearest 0.1 passes at six digits; the one nearest 1/3 needs eight,
    // 0.33333334.
    for (int digits = 6; digits <= 9; ++digits)
    {
        std::snprintf (text, sizeof (text), "%.*g", digits, value);
        if ((float) std::strtod (text, nullptr) == (float) value)
            break;
    }
    std::string s (text);
    // Turtle would read "-24" as an integer, so it becomes "-24.0".
    if (s.find_first_of (".eEn") == std::string::npos)
        s += ".0";
    return s;
}

std::string correctPluginData (const std::string& ttl, const std::map<std::string, float>& freshValues)
{
    const std::string subjectPrefix = "plug:";
    const std::string defaultKey = "\tlv2:default ", minimumKey = "\tlv2:minimum ", maximumKey = "\tlv2:maximum ";
    const std::string pointValueKey = "\t\trdf:value ";
    const auto lines = splitLines (ttl);
    // A subject stands alone on its line; an empty line ends its block in both readings.
    const auto isSubject = [&] (const std::string& line)
    { return startsWith (line, subjectPrefix) && line.find_first_of (" \t") == std::string::npos; };

    // The framework puts point i of n at i / (n - 1) (printed to six digits):
    // the points are counted first, so each lands exactly on its step.
    std::map<std::string, int> pointCounts;
    {
        std::string parameter;
        for (const auto& line : lines)
        {
            if (isSubject (line))
                parameter = line.substr (subjectPrefix.size());
            else if (line.empty())
                parameter.clear();
            else if (! parameter.empty() && startsWith (line, pointValueKey))
                ++pointCounts[parameter];
        }
    }

    std::string parameter; // the lv2:Parameter being read, if any
    double minimum = 0.0, maximum = 1.0;
    int point = 0;
    std::ostringstream out;
    for (const auto& line : lines)
    {
        std::string written = line;
        double value = 0.0;
        std::string rest;
        if (isSubject (line))
        {
            parameter = line.substr (subjectPrefix.size());
            // This range holds until the block's own minimum and maximum are read, so those lines
            // must precede the scale points that use them.
            minimum = 0.0;
            maximum = 1.0;
            point = 0;
        }
        else if (line.empty())
        {
            parameter.clear();
        }
        else if (! parameter.empty() && splitNumber (line, defaultKey, value, rest))
        {
            // A parameter without a fresh value keeps the number it had, only reformatted.
            const auto fresh = freshValues.find (parameter);
            written = defaultKey + decimal (fresh != freshValues.end() ? fresh->second : value) + rest;
        }
        else if (! parameter.empty() && splitNumber (line, minimumKey, value, rest))
        {
            minimum = value;
            written = minimumKey + decimal (value) + rest;
        }
        else if (! parameter.empty() && splitNumber (line, maximumKey, value, rest))
        {
            maximum = value;
            written = maximumKey + decimal (value) + rest;
        }
        else if (! parameter.empty() && splitNumber (line, pointValueKey, value, rest))
        {
            const int count = pointCounts[parameter];
            // Taken from the index because the printed position is rounded: with four points over
            // 0..3, the second lands on 1.0, where 0.333333 would give 0.999999. A lone point
            // keeps its printed position, which also avoids dividing by zero.
            const double position = count > 1 ? (double) point / (count - 1) : value;
            written = pointValueKey + decimal (minimum + position * (maximum - minimum)) + rest;
            ++point;
        }
        out << written << '\n';
    }
    return out.str();
}

std::string correctUiData (const std::string& ttl)
{
    std::ostringstream out;
    // Set from the line naming lv2:extensionData through the one ending in ';' or '.', so the same
    // term elsewhere is left alone.
    bool inExtensionData = false;
    for (const auto& line : splitLines (ttl))
    {
        if (line.find ("lv2:extensionData") != std::string::npos)
            inExtensionData = true;
        const bool claim = inExtensionData && line.find ("ui:noUserResize") != std::string::npos;
        const auto last = line.find_last_not_of (" \t");
        if (last != std::string::npos && (line[last] == ';' || line[last] == '.'))
            inExtensionData = false;
        // Only a line ending in a comma can go without breaking the list; one that closes the list
        // carries the terminator and is kept.
        if (claim && last != std::string::npos && line[last] == ',')
            continue; // "\t\tui:noUserResize ," within the list
        out << line << '\n';
    }
    return out.str();
}
} // namespace lv2data
