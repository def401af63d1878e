#include "state/JsonNumbers.h"
#include "state/StateDocument.h"
#include "state/UserPresets.h"

#include <gtest/gtest.h>

#include <cstring>

// Numbers that would overflow JUCE's JSON reader are rewritten before it sees
// them; everything else, strings above all, passes through byte for byte.
TEST (JsonNumbers, OverlongNumbersAreRewrittenOutsideStrings)
{
    const std::string manyDigits = "1" + std::string (400, '0');
    const struct
    {
        std::string in, out;
    } cases[] = {
        { R"({"a": 1234567890123456789})", R"({"a": 1.2345678901234568e+18})" },
        { "[-99999999999999999999999.5]", "[-1e+23]" },
        { "[0000000000000000000001]", "[1e+00]" },
        { "[1e123456789]", "[1e300]" },
        { "[-2.5E+123456789]", "[-1e300]" },
        { "[1e-123456789]", "[0]" },
        { "[2.5e0000000003]", "[2.5e+03]" },
        { "[" + manyDigits + "]", "[1e300]" },
        // Ordinary numbers stay exactly as written.
        { "[123456789012345678, -1.5e-12345678, 0.000000000000000000000001, 3]", "[123456789012345678, -1.5e-12345678, 0.000000000000000000000001, 3]" },
        // Strings are never touched, escaped quotes included.
        { R"({"k\"1234567890123456789012": "1e999999999", "n": "99999999999999999999"})", R"({"k\"1234567890123456789012": "1e999999999", "n": "99999999999999999999"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rvpreset::screenJsonNumbers (c.in.data(), c.in.size()), c.out) << c.in;
}

// Through the document parser every preset, sidecar and saved state uses: out
// of range means clamped to the nearest end.
TEST (JsonNumbers, HostileNumbersInDocumentsAreClamped)
{
    const std::string text = R"({"big": 99999999999999999999999, "neg": -99999999999999999999999,
        "exp": 1e9999999999, "tiny": -1e-9999999999, "s": "99999999999999999999999", "ok": 42})";
    const auto doc = rvpreset::parseJsonDocument (text.data(), text.size());
    ASSERT_TRUE (doc.isObject());
    EXPECT_EQ (rvstate::readInt (doc, "big", 0, 0, 100), 100);
    EXPECT_EQ (rvstate::readInt (doc, "neg", 0, -5, 5), -5);
    EXPECT_EQ (rvstate::readInt64 (doc, "big", 0, 0, 1000000000000LL), 1000000000000LL);
    EXPECT_EQ (rvstate::readFloat (doc, "exp", 0.0f, -1.0f, 1.0f), 1.0f);
    EXPECT_EQ (rvstate::readFloat (doc, "tiny", 0.5f, -1.0f, 1.0f), 0.0f);
    EXPECT_EQ (rvstate::readString (doc, "s"), juce::String ("99999999999999999999999"));
    EXPECT_EQ (rvstate::readInt (doc, "ok", 0, 0, 100), 42);
}
