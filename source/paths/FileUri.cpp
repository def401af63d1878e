/*
 * Converts between local file URIs and absolute paths. Both directions escape bytes, not
 * characters, so an absolute path put through fromPath comes back the same from toPath.
 */
#include "FileUri.h"

#include <string>

namespace fileuri
{
juce::String toPath (const juce::String& uri)
{
    auto s = uri.trim();
    if (! s.startsWithIgnoreCase ("file:"))
        return {};
    s = s.substring (5);
    if (s.startsWith ("//"))
    {
        s = s.substring (2);
        // Nine of the ten matched characters go, which keeps the slash that begins the path.
        if (s.startsWithIgnoreCase ("localhost/"))
            s = s.substring (9);
        else if (! s.startsWithChar ('/'))
            return {}; // another machine's file
    }
    if (! s.startsWithChar ('/'))
        return {};

    const std::string in = s.toStdString();
    std::string out;
    for (size_t i = 0; i < in.size(); ++i)
    {
        // Both digits must be there: a '%' cut short by the end, or one before other characters,
        // is copied as it stands.
        if (in[i] == '%' && i + 2 < in.size())
        {
            const int hi = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) in[i + 1]);
            const int lo = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) in[i + 2]);
            if (hi >= 0 && lo >= 0)
            {
                // "%C3%A9" becomes two bytes here; they turn into one character only when the
                // whole string is read as UTF-8 below.
                out.push_back ((char) ((hi << 4) | lo));
                i += 2;
                continue;
            }
        }
        out.push_back (in[i]);
    }
    if (out.find ('\0') != std::string::npos)
        return {};
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::String fromPath (const juce::String& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        // The 0x80 bound keeps the bytes of multi-byte characters from passing as letters.
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
            out.push_back ((char) c);
        else if (c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out.push_back ((char) c);
        else
        {
            out.push_back ('%');
            out.push_back (hex[c >> 4]);
            out.push_back (hex[c & 15]);
        }
    }
    return juce::String (out);
}
} // namespace fileuri
