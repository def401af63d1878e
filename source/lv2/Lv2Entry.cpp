// The LV2 module's entry point: the framework's descriptor, with the host's
// block-length options put in the form it reads before it instantiates.
//
// The framework takes an integer option only as a 4-byte atom:Int or an
// 8-byte atom:Long, and refuses to instantiate without the maximum block
// length. Some hosts (Debian's Audacity 3.2) send a size_t typed atom:Int, so
// such an option (or a 4-byte atom:Long) is handed on as an 8-byte atom:Long
// of the same value. A host that sends the usual forms gets exactly what it
// sent. Threads: whatever thread the host instantiates on.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The framework's own entry point, renamed when its LV2 client is compiled (CMakeLists.txt).
extern "C" const LV2_Descriptor* revenant_juce_lv2_descriptor (uint32_t index);

namespace
{
LV2_Handle (*frameworkInstantiate) (const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) = nullptr;

const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

bool isBlockLength (const LV2_URID_Map& map, LV2_URID key)
{
    for (const char* uri : { LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__nominalBlockLength })
        if (key == map.map (map.handle, uri))
            return true;
    return false;
}

// The options as the framework reads them, or nothing when they already are.
struct ReadableOptions
{
    std::vector<LV2_Options_Option> options;
    std::vector<int64_t> values;
    bool changed = false;

    ReadableOptions (const LV2_Options_Option* in, const LV2_URID_Map& map)
    {
        const LV2_URID intType = map.map (map.handle, LV2_ATOM__Int);
        const LV2_URID longType = map.map (map.handle, LV2_ATOM__Long);
        size_t count = 0;
        while (in[count].value != nullptr) // where the framework stops reading too
            ++count;
        values.reserve (count); // the options point into it
        for (size_t i = 0; i < count; ++i)
        {
            LV2_Options_Option o = in[i];
            const bool integer = o.type == intType || o.type == longType;
            const bool usual = (o.type == intType && o.size == 4) || (o.type == longType && o.size == 8);
            if (integer && ! usual && (o.size == 4 || o.size == 8) && o.value != nullptr && isBlockLength (map, o.key))
            {
                int64_t v = 0;
                if (o.size == 4)
                {
                    int32_t v32 = 0;
                    std::memcpy (&v32, o.value, 4);
                    v = v32;
                }
                else
                {
                    std::memcpy (&v, o.value, 8);
                }
                values.push_back (v);
                o.type = longType;
                o.size = 8;
                o.value = &values.back();
                changed = true;
            }
            options.push_back (o);
        }
        options.push_back (in[count]); // the terminator
    }
};

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
    if (map == nullptr || options == nullptr)
        return frameworkInstantiate (descriptor, sampleRate, bundlePath, features);

    ReadableOptions readable (options, *map);
    if (! readable.changed)
        return frameworkInstantiate (descriptor, sampleRate, bundlePath, features);

    // The same features, the options replaced; the framework reads them only here.
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, readable.options.data() };
    std::vector<const LV2_Feature*> replaced;
    for (auto* const* f = features; *f != nullptr; ++f)
        replaced.push_back (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0 ? &optionsFeature : *f);
    replaced.push_back (nullptr);
    return frameworkInstantiate (descriptor, sampleRate, bundlePath, replaced.data());
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const LV2_Descriptor* framework = revenant_juce_lv2_descriptor (index);
    if (framework == nullptr)
        return nullptr;
    static const LV2_Descriptor wrapped = [framework]
    {
        LV2_Descriptor d = *framework;
        frameworkInstantiate = d.instantiate;
        d.instantiate = instantiate;
        return d;
    }();
    return &wrapped;
}
