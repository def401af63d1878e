// The LV2 module's entry point: the framework's descriptor, with the host's
// block-length options put in the form it reads before it instantiates, and
// an answer to a host's patch:Get (the framework ignores it; Ardour asks so
// before it shows its generic controls): the processor announces every value,
// which the framework then sends as patch:Set messages with that block.
//
// The framework takes an integer option only as a 4-byte atom:Int or an
// 8-byte atom:Long, and refuses to instantiate without the maximum block
// length. Some hosts (Debian's Audacity 3.2) send a size_t typed atom:Int, so
// such an option (or a 4-byte atom:Long) is handed on as an 8-byte atom:Long
// of the same value. A host that sends the usual forms gets exactly what it
// sent. Threads: instantiate and cleanup on the host's instantiating thread,
// run on its audio thread (it only reads the registry: atomics, no locks).
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include "lv2/Lv2Announce.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

// The framework's own entry point, renamed when its LV2 client is compiled (CMakeLists.txt).
extern "C" const LV2_Descriptor* revenant_juce_lv2_descriptor (uint32_t index);

namespace
{
LV2_Handle (*frameworkInstantiate) (const LV2_Descriptor*, double, const char*, const LV2_Feature* const*) = nullptr;
void (*frameworkConnect) (LV2_Handle, uint32_t, void*) = nullptr;
void (*frameworkRun) (LV2_Handle, uint32_t) = nullptr;
void (*frameworkCleanup) (LV2_Handle) = nullptr;

// The atom port the host's patch messages come on ("in" in the generated data).
constexpr uint32_t kControlInPort = 4;

// What run needs of an instance. Slots are claimed and freed under
// registryLock; run finds its slot by the handle alone.
struct Instance
{
    std::atomic<LV2_Handle> handle { nullptr };
    std::atomic<const void*> controlIn { nullptr };
    LV2_URID patchGet = 0, object = 0, blank = 0;
    lv2announce::Created processor;
};
constexpr size_t kMaxInstances = 1024;
Instance registry[kMaxInstances];
std::mutex registryLock;

size_t slotFor (LV2_Handle h) { return std::hash<LV2_Handle>() (h) % kMaxInstances; }

Instance* find (LV2_Handle h)
{
    for (size_t i = 0, s = slotFor (h); i < kMaxInstances; ++i, s = (s + 1) % kMaxInstances)
        if (registry[s].handle.load (std::memory_order_acquire) == h)
            return &registry[s];
    return nullptr;
}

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

LV2_Handle instantiateReadable (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath, const LV2_Feature* const* features);

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
{
    lv2announce::take(); // nothing left over from an instantiation that failed
    LV2_Handle handle = instantiateReadable (descriptor, sampleRate, bundlePath, features);
    const auto created = lv2announce::take();
    const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    if (handle == nullptr || created.announce == nullptr || map == nullptr)
        return handle;

    std::lock_guard<std::mutex> lock (registryLock);
    for (size_t i = 0, s = slotFor (handle); i < kMaxInstances; ++i, s = (s + 1) % kMaxInstances)
    {
        Instance& slot = registry[s];
        if (slot.handle.load() != nullptr)
            continue;
        slot.controlIn.store (nullptr);
        slot.patchGet = map->map (map->handle, LV2_PATCH__Get);
        slot.object = map->map (map->handle, LV2_ATOM__Object);
        slot.blank = map->map (map->handle, LV2_ATOM__Blank);
        slot.processor = created;
        slot.handle.store (handle, std::memory_order_release);
        break; // a full registry only leaves patch:Get unanswered
    }
    return handle;
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    if (port == kControlInPort)
        if (auto* slot = find (handle))
            slot->controlIn.store (data, std::memory_order_release);
    frameworkConnect (handle, port, data);
}

bool asksForValues (const Instance& slot)
{
    const auto* seq = static_cast<const LV2_Atom_Sequence*> (slot.controlIn.load (std::memory_order_acquire));
    if (seq == nullptr)
        return false;
    // The events follow the sequence body, each padded to 8 bytes.
    const auto* bytes = reinterpret_cast<const uint8_t*> (&seq->body);
    const uint32_t total = seq->atom.size;
    for (uint32_t at = sizeof (LV2_Atom_Sequence_Body); at + sizeof (LV2_Atom_Event) <= total;)
    {
        const auto* ev = reinterpret_cast<const LV2_Atom_Event*> (bytes + at);
        if ((ev->body.type == slot.object || ev->body.type == slot.blank) && ev->body.size >= sizeof (LV2_Atom_Object_Body)
            && reinterpret_cast<const LV2_Atom_Object*> (&ev->body)->body.otype == slot.patchGet)
            return true;
        at += (uint32_t) ((sizeof (LV2_Atom_Event) + ev->body.size + 7u) & ~7u);
    }
    return false;
}

void run (LV2_Handle handle, uint32_t numSamples)
{
    if (auto* slot = find (handle); slot != nullptr && asksForValues (*slot))
        slot->processor.announce (slot->processor.context);
    frameworkRun (handle, numSamples);
}

void cleanup (LV2_Handle handle)
{
    {
        std::lock_guard<std::mutex> lock (registryLock);
        if (auto* slot = find (handle))
            slot->handle.store (nullptr, std::memory_order_release);
    }
    frameworkCleanup (handle);
}

LV2_Handle instantiateReadable (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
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
        frameworkConnect = d.connect_port;
        frameworkRun = d.run;
        frameworkCleanup = d.cleanup;
        d.instantiate = instantiate;
        d.connect_port = connectPort;
        d.run = run;
        d.cleanup = cleanup;
        return d;
    }();
    return &wrapped;
}
