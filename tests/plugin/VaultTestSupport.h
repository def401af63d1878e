#pragma once

#include "paths/UserFolders.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Fixture helpers for the Vault tests: a scratch folder that is removed
// afterwards, and sox as an independent encoder and decoder so that neither
// the fixtures nor the expected samples come from the code under test.
namespace vaulttest
{
struct ScratchDir
{
    juce::File dir;

    ScratchDir()
    {
        dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("revenant-vault-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        dir.createDirectory();
    }
    ~ScratchDir() { dir.deleteRecursively(); }

    juce::File operator/ (const juce::String& name) const { return dir.getChildFile (name); }
};

inline juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName().replace ("'", "'\\''") + "'"; }

inline bool run (const juce::String& command)
{
    return std::system ((command + " >/dev/null 2>&1").toRawUTF8()) == 0;
}

inline bool soxAvailable() { return run ("sox --version"); }

inline bool soxCanWrite (const juce::String& ext)
{
    ScratchDir tmp;
    return run ("sox -n -r 8000 -c 1 " + quoted (tmp / ("probe." + ext)) + " synth 0.1 sine 440");
}

// The first `bytes` of a file: its header still promises the whole take.
inline juce::File firstBytesOf (const juce::File& from, const juce::File& to, size_t bytes)
{
    juce::MemoryBlock data;
    from.loadFileAsData (data);
    to.replaceWithData (data.getData(), std::min (bytes, data.getSize()));
    return to;
}

// Decodes any file sox reads into interleaved floats.
inline std::vector<float> soxDecode (const juce::File& file, int channels)
{
    ScratchDir tmp;
    const auto raw = tmp / "decoded.f32";
    if (! run ("sox " + quoted (file) + " -t f32 -e floating-point -c " + juce::String (channels) + " " + quoted (raw)))
        return {};
    juce::MemoryBlock block;
    raw.loadFileAsData (block);
    std::vector<float> out (block.getSize() / sizeof (float));
    std::memcpy (out.data(), block.getData(), out.size() * sizeof (float));
    return out;
}

inline juce::String soxInfo (const juce::File& file, const char* flag)
{
    juce::ChildProcess p;
    if (! p.start ("soxi " + juce::String (flag) + " " + file.getFullPathName()))
        return {};
    return p.readAllProcessOutput().trim();
}

// Frequency from the mean spacing of rising zero crossings (interpolated).
inline double measureFrequency (const float* x, int n, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = 1; i < n; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + (double) -x[i - 1] / ((double) x[i] - (double) x[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}
} // namespace vaulttest
