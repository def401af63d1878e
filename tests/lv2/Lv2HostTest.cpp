// Loads the built LV2 bundle through lilv, as an LV2 host does: checks what the
// plug-in declares, runs a test file through it, switches Live Preverb on with
// a parameter message, and carries that state to a second instance through the
// host's state save and restore. Usage: revenant_lv2_host_test BUNDLE_DIR IN.f32 OUT.f32
// (raw interleaved stereo float at 48 kHz).
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* kUri = "https://osmund.works/plugins/revenant";
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
int failures = 0;

#define CHECK(cond, ...)                                  \
    do                                                    \
    {                                                     \
        if (! (cond))                                     \
        {                                                 \
            std::fprintf (stderr, "FAILED: %s: ", #cond); \
            std::fprintf (stderr, __VA_ARGS__);           \
            std::fprintf (stderr, "\n");                  \
            ++failures;                                   \
        }                                                 \
    } while (0)

// The host's URID map: one table for the whole test (single thread).
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
    LV2_URID_Map map { this, &UridMap::mapUri };
    LV2_URID_Unmap unmap { this, &UridMap::unmapUrid };

    static LV2_URID mapUri (LV2_URID_Map_Handle h, const char* uri)
    {
        auto* self = static_cast<UridMap*> (h);
        auto [it, added] = self->ids.emplace (uri, (LV2_URID) self->uris.size() + 1);
        if (added)
            self->uris.push_back (uri);
        return it->second;
    }
    static const char* unmapUrid (LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        auto* self = static_cast<UridMap*> (h);
        return id >= 1 && id <= self->uris.size() ? self->uris[id - 1].c_str() : nullptr;
    }
};

struct Host
{
    UridMap urids;
    int64_t blockLength = kBlock; // read as its first optionSize bytes (little-endian)
    LV2_Options_Option options[3] {};
    LV2_Feature mapFeature { LV2_URID__map, &urids.map };
    LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmap };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

    // The block lengths as an integer atom of the given type and size: hosts
    // send 4-byte atom:Int and 8-byte atom:Long, and some an 8-byte atom:Int.
    explicit Host (const char* optionType = LV2_ATOM__Int, uint32_t optionSize = sizeof (int32_t))
    {
        const LV2_URID type = id (optionType);
        options[0] = { LV2_OPTIONS_INSTANCE, 0, id (LV2_BUF_SIZE__minBlockLength), optionSize, type, &blockLength };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, id (LV2_BUF_SIZE__maxBlockLength), optionSize, type, &blockLength };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    }
    LV2_URID id (const char* uri) { return urids.map.map (urids.map.handle, uri); }
};

// One running instance with its port buffers.
struct Instance
{
    LilvInstance* instance = nullptr;
    std::vector<float> in[2], out[2];
    std::vector<uint8_t> atomIn, atomOut;
    float latency = -1.0f, freeWheel = 0.0f, enabled = 1.0f;
    Host& host;

    Instance (const LilvPlugin* plugin, Host& h)
        : host (h)
    {
        instance = lilv_plugin_instantiate (plugin, kRate, host.features);
        if (instance == nullptr)
            return;
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign (kBlock, 0.0f);
            out[c].assign (kBlock, 0.0f);
            lilv_instance_connect_port (instance, (uint32_t) c, in[c].data());
            lilv_instance_connect_port (instance, (uint32_t) c + 2, out[c].data());
        }
        atomIn.assign (16384, 0);
        atomOut.assign (16384, 0);
        lilv_instance_connect_port (instance, 4, atomIn.data());
        lilv_instance_connect_port (instance, 5, atomOut.data());
        lilv_instance_connect_port (instance, 6, &latency);
        lilv_instance_connect_port (instance, 7, &freeWheel);
        lilv_instance_connect_port (instance, 8, &enabled);
        clearAtomIn();
        lilv_instance_activate (instance);
    }
    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    void clearAtomIn()
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (atomIn.data());
        seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
        seq->atom.type = host.id (LV2_ATOM__Sequence);
        seq->body.unit = 0;
        seq->body.pad = 0;
    }

    // One patch message (`kind`, its body written by `body`), delivered with the next block.
    template <typename Body>
    void sendPatch (const char* kind, Body&& body)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &host.urids.map);
        lv2_atom_forge_set_buffer (&forge, atomIn.data(), atomIn.size());
        LV2_Atom_Forge_Frame seqFrame, objFrame;
        lv2_atom_forge_sequence_head (&forge, &seqFrame, 0);
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &objFrame, 0, host.id (kind));
        body (forge);
        lv2_atom_forge_pop (&forge, &objFrame);
        lv2_atom_forge_pop (&forge, &seqFrame);
    }

    // A patch:Set of one parameter.
    void setParameter (const std::string& symbol, float value)
    {
        sendPatch (LV2_PATCH__Set, [&] (LV2_Atom_Forge& forge)
            {
                lv2_atom_forge_key (&forge, host.id (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, host.id ((std::string (kUri) + ":" + symbol).c_str()));
                lv2_atom_forge_key (&forge, host.id (LV2_PATCH__value));
                lv2_atom_forge_float (&forge, value);
            });
    }

    // Runs one block from `src` (interleaved, may be past its end: silence).
    void runBlock (const std::vector<float>& src, size_t frame, std::vector<float>* dest)
    {
        for (int i = 0; i < kBlock; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const size_t k = (frame + (size_t) i) * 2 + (size_t) c;
                in[c][(size_t) i] = k < src.size() ? src[k] : 0.0f;
            }
        auto* outSeq = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        outSeq->atom.size = (uint32_t) (atomOut.size() - sizeof (LV2_Atom));
        outSeq->atom.type = host.id (LV2_ATOM__Chunk);
        lilv_instance_run (instance, kBlock);
        clearAtomIn();
        if (dest != nullptr)
            for (int i = 0; i < kBlock; ++i)
                for (int c = 0; c < 2; ++c)
                    dest->push_back (out[c][(size_t) i]);
    }

    // A patch:Get without a subject: the host asks for every value.
    void askForValues()
    {
        sendPatch (LV2_PATCH__Get, [] (LV2_Atom_Forge&) {});
    }

    // The parameter values the last block sent as patch:Set messages, by URI.
    std::map<std::string, float> sentValues()
    {
        std::map<std::string, float> sent;
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
        LV2_ATOM_SEQUENCE_FOREACH (seq, ev)
        {
            if (ev->body.type != host.id (LV2_ATOM__Object))
                continue;
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*> (&ev->body);
            if (obj->body.otype != host.id (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (obj, host.id (LV2_PATCH__property), &property, host.id (LV2_PATCH__value), &value, 0);
            if (property != nullptr && value != nullptr && property->type == host.id (LV2_ATOM__URID) && value->type == host.id (LV2_ATOM__Float))
                sent[host.urids.unmap.unmap (host.urids.unmap.handle, reinterpret_cast<const LV2_Atom_URID*> (property)->body)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
        return sent;
    }

    // A call without samples, as a host that does not run plug-ins while
    // stopped makes at the start of an export: it delivers the messages.
    void runEmpty()
    {
        auto* outSeq = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        outSeq->atom.size = (uint32_t) (atomOut.size() - sizeof (LV2_Atom));
        outSeq->atom.type = host.id (LV2_ATOM__Chunk);
        lilv_instance_run (instance, 0);
        clearAtomIn();
    }

    // Keeps running silent blocks in real time until the latency port reports
    // more than zero, or the time-out passes (the kernel is built off the audio thread).
    bool waitForLatency (double seconds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
        while (std::chrono::steady_clock::now() < until)
        {
            runBlock ({}, 0, nullptr);
            if (latency > 0.0f)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }
};

// Energy of the left channel over [from, to) of an interleaved stereo run.
double energyOf (const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to && 2 * i < x.size(); ++i)
        e += (double) x[2 * i] * x[2 * i];
    return e;
}

// Block-length options in every integer form hosts send are accepted; then,
// in a host that sends them as 8-byte atom:Int, Live Preverb switched on by a
// parameter message and a run at once, as fast as the machine goes: the
// swell of a hit half a second in is whole (as after waiting for the kernel in
// real time), and the latency port has the kernel's latency by then.
void blockLengthFormsAndUnpacedSwell (const LilvPlugin* plugin)
{
    struct Form
    {
        const char* type;
        uint32_t size;
        bool accepted;
    };
    const Form forms[] = { { LV2_ATOM__Int, 4, true }, { LV2_ATOM__Int, 8, true }, { LV2_ATOM__Long, 4, true }, { LV2_ATOM__Long, 8, true }, { LV2_ATOM__Int, 2, false } };
    for (const Form& f : forms)
    {
        Host h (f.type, f.size);
        Instance i (plugin, h);
        CHECK ((i.instance != nullptr) == f.accepted, "block lengths as %s of %u bytes %s", f.type, f.size, f.accepted ? "refused" : "accepted");
    }

    const auto swellRun = [plugin] (bool waitForKernel)
    {
        Host h (LV2_ATOM__Int, 8);
        Instance inst (plugin, h);
        std::vector<float> out;
        if (inst.instance == nullptr)
            return std::pair { out, -1.0f };
        inst.runBlock ({}, 0, nullptr);
        inst.setParameter ("live_mode", 1.0f);
        inst.runBlock ({}, 0, nullptr); // the message arrives with this block
        inst.setParameter ("mix", 1.0f);
        inst.runBlock ({}, 0, nullptr);
        if (waitForKernel)
            std::this_thread::sleep_for (std::chrono::milliseconds (600));
        std::vector<float> hit ((size_t) 2 * 48000, 0.0f);
        hit[2 * 24000] = hit[2 * 24000 + 1] = 1.0f;
        float latencyAtHit = -1.0f;
        for (size_t frame = 0; frame < 3 * 48000; frame += kBlock)
        {
            inst.runBlock (hit, frame, &out);
            if (frame <= 24000 && 24000 < frame + kBlock)
                latencyAtHit = inst.latency;
        }
        return std::pair { out, latencyAtHit };
    };
    const auto [waited, latencyWaited] = swellRun (true);
    const auto [unpaced, latencyUnpaced] = swellRun (false);
    CHECK (latencyUnpaced > 0.0f && latencyUnpaced == latencyWaited, "latency %g unpaced, %g after waiting", latencyUnpaced, latencyWaited);
    const double swellWaited = energyOf (waited, 0, waited.size() / 2);
    const double swellUnpaced = energyOf (unpaced, 0, unpaced.size() / 2);
    CHECK (energyOf (unpaced, 0, 24000) == 0.0, "nothing before the hit");
    CHECK (swellWaited > 1.0e-3, "a swell after waiting (%g)", swellWaited);
    CHECK (std::abs (swellUnpaced - swellWaited) <= 1.0e-6 * swellWaited, "the same swell unpaced (%g against %g)", swellUnpaced, swellWaited);
    std::printf ("swell energy %g unpaced, %g after waiting; latency %g\n", swellUnpaced, swellWaited, latencyUnpaced);
}

// Live Preverb switched on, its time changed and switched off again, each by
// a parameter message in a call without samples: the latency port has the
// new latency after that very call, the same the plug-in reports once its
// kernel is built.
void latencyAfterEmptyCalls (const LilvPlugin* plugin)
{
    Host h;
    Instance inst (plugin, h);
    if (inst.instance == nullptr)
        return;
    inst.runBlock ({}, 0, nullptr);
    inst.runEmpty();
    CHECK (inst.latency == 0.0f, "no latency with Live Preverb off (%g)", inst.latency);

    float previous = 0.0f;
    for (float time : { -1.0f, 7.0f, 0.0f })
    {
        if (time < 0.0f)
            inst.setParameter ("live_mode", 1.0f);
        else
            inst.setParameter ("live_time", time);
        inst.runEmpty();
        const float atOnce = inst.latency;
        CHECK (atOnce > 0.0f && atOnce != previous, "a new latency after the empty call (%g, before %g)", atOnce, previous);
        // Once the kernel is built the plug-in reports the same.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (700);
        while (std::chrono::steady_clock::now() < until)
        {
            inst.runBlock ({}, 0, nullptr);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        CHECK (inst.latency == atOnce, "latency %g after the empty call, %g once built", atOnce, inst.latency);
        previous = atOnce;
    }
    inst.setParameter ("live_mode", 0.0f);
    inst.runEmpty();
    CHECK (inst.latency == 0.0f, "no latency right after switching off (%g)", inst.latency);
    std::printf ("latency after empty calls: %g samples at 1/32\n", previous);
}

// What the data declares, read back through lilv as a host reads it: every
// scale point within its parameter's range, on the step its label names; and
// the values a fresh instance holds, which it sends with its first block,
// are the data's defaults. A host's patch:Get has every value sent again.
void declaredValues (LilvWorld* world, const LilvPlugin* plugin, Host& h)
{
    LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);
    LilvNode* minimumUri = lilv_new_uri (world, LV2_CORE__minimum);
    LilvNode* maximumUri = lilv_new_uri (world, LV2_CORE__maximum);
    LilvNode* defaultUri = lilv_new_uri (world, LV2_CORE__default);
    LilvNode* pointUri = lilv_new_uri (world, LV2_CORE__scalePoint);
    LilvNode* valueUri = lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    LilvNode* labelUri = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    const auto number = [&] (const LilvNode* subject, const LilvNode* predicate)
    {
        LilvNode* n = lilv_world_get (world, subject, predicate, nullptr);
        const float v = n != nullptr ? lilv_node_as_float (n) : NAN;
        lilv_node_free (n);
        return v;
    };

    std::map<std::string, float> defaults;
    std::map<std::string, std::map<std::string, float>> points; // parameter -> label -> value
    LilvNodes* params = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
    LILV_FOREACH (nodes, it, params)
    {
        const LilvNode* param = lilv_nodes_get (params, it);
        const std::string uri = lilv_node_as_uri (param);
        const float lo = number (param, minimumUri), hi = number (param, maximumUri);
        defaults[uri] = number (param, defaultUri);
        CHECK (defaults[uri] >= lo && defaults[uri] <= hi, "%s: default %g outside %g..%g", uri.c_str(), defaults[uri], lo, hi);
        LilvNodes* pts = lilv_world_find_nodes (world, param, pointUri, nullptr);
        LILV_FOREACH (nodes, p, pts)
        {
            const LilvNode* point = lilv_nodes_get (pts, p);
            LilvNode* label = lilv_world_get (world, point, labelUri, nullptr);
            const float v = number (point, valueUri);
            CHECK (v >= lo && v <= hi && v == std::round (v), "%s: scale point %g outside %g..%g or off its step", uri.c_str(), v, lo, hi);
            if (label != nullptr)
                points[uri][lilv_node_as_string (label)] = v;
            lilv_node_free (label);
        }
        lilv_nodes_free (pts);
    }
    lilv_nodes_free (params);

    const std::string base = std::string (kUri) + ":";
    const struct
    {
        const char* parameter;
        const char* label;
        float value;
    } named[] = { { "live_time", "1/32", 0 }, { "live_time", "1/4", 3 }, { "live_time", "4 Bars", 7 }, { "live_feel", "Triplet", 2 }, { "tail_type", "Post Color", 5 }, { "delay_division", "1/16", 8 }, { "reverb_flavor", "Rust Spring", 5 }, { "delay_stereo", "Orbit", 3 }, { "live_mode", "On", 1 } };
    for (const auto& n : named)
    {
        const auto& labels = points[base + n.parameter];
        const auto found = labels.find (n.label);
        CHECK (found != labels.end() && found->second == n.value, "%s \"%s\" at %g, expected %g", n.parameter, n.label, found != labels.end() ? found->second : NAN, n.value);
    }

    // The first block of a fresh instance tells the host every value, and
    // so does the block after a host's patch:Get.
    Instance inst (plugin, h);
    if (inst.instance != nullptr)
    {
        inst.runBlock ({}, 0, nullptr);
        auto sent = inst.sentValues();
        CHECK (sent.size() == defaults.size(), "values sent for %zu of %zu parameters", sent.size(), defaults.size());
        for (const auto& [uri, value] : sent)
            CHECK (defaults.count (uri) == 1 && std::abs (defaults[uri] - value) <= 1.0e-6f * std::max (1.0f, std::abs (value)), "%s: sent %g, declared default %g", uri.c_str(), value, defaults[uri]);

        inst.setParameter ("mix", 0.6f);
        inst.runBlock ({}, 0, nullptr);
        inst.runBlock ({}, 0, nullptr);
        CHECK (inst.sentValues().empty(), "nothing sent without a change or a request");
        inst.askForValues();
        inst.runBlock ({}, 0, nullptr);
        sent = inst.sentValues();
        CHECK (sent.size() == defaults.size(), "values sent for %zu of %zu parameters after patch:Get", sent.size(), defaults.size());
        CHECK (sent[base + "mix"] == 0.6f, "mix sent as %g after patch:Get", sent[base + "mix"]);
    }

    for (auto* n : { writable, minimumUri, maximumUri, defaultUri, pointUri, valueUri, labelUri })
        lilv_node_free (n);
}

std::vector<float> readRaw (const char* path)
{
    std::ifstream f (path, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
    std::vector<float> samples (bytes.size() / sizeof (float));
    std::memcpy (samples.data(), bytes.data(), samples.size() * sizeof (float));
    return samples;
}

double rms (const std::vector<float>& x)
{
    double e = 0.0;
    for (float v : x)
        e += (double) v * v;
    return x.empty() ? 0.0 : std::sqrt (e / (double) x.size());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: %s BUNDLE_DIR IN.f32 OUT.f32\n", argv[0]);
        return 2;
    }
    LilvWorld* world = lilv_world_new();
    std::string bundle = argv[1];
    if (bundle.back() != '/')
        bundle += '/';
    LilvNode* bundleUri = lilv_new_file_uri (world, nullptr, bundle.c_str());
    lilv_world_load_bundle (world, bundleUri);
    LilvNode* pluginUri = lilv_new_uri (world, kUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "FAILED: %s not found in %s\n", kUri, bundle.c_str());
        return 1;
    }

    // What the host sees: stereo in and out, 30 parameters, a latency port.
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* outputClass = lilv_new_uri (world, LV2_CORE__OutputPort);
    CHECK (lilv_plugin_get_num_ports_of_class (plugin, audioClass, inputClass, nullptr) == 2, "stereo input");
    CHECK (lilv_plugin_get_num_ports_of_class (plugin, audioClass, outputClass, nullptr) == 2, "stereo output");
    CHECK (lilv_plugin_has_latency (plugin) && lilv_plugin_get_latency_port_index (plugin) == 6, "latency port");
    LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);
    LilvNodes* params = lilv_world_find_nodes (world, pluginUri, writable, nullptr);
    CHECK (lilv_nodes_size (params) == 30, "30 controls, found %u", lilv_nodes_size (params));
    lilv_nodes_free (params);

    // The window is resizable: a host that reads ui:noUserResize would never follow it.
    {
        LilvNode* ui = lilv_new_uri (world, (std::string (kUri) + ":UI").c_str());
        LilvNode* extensionData = lilv_new_uri (world, LV2_CORE__extensionData);
        LilvNode* optionalFeature = lilv_new_uri (world, LV2_CORE__optionalFeature);
        LilvNode* noUserResize = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/ui#noUserResize");
        LilvNode* resize = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/ui#resize");
        lilv_world_load_resource (world, ui);
        CHECK (lilv_world_ask (world, ui, optionalFeature, resize), "the window asks for ui:resize");
        CHECK (! lilv_world_ask (world, ui, extensionData, noUserResize) && ! lilv_world_ask (world, ui, optionalFeature, noUserResize), "the window claims ui:noUserResize");
        for (auto* n : { ui, extensionData, optionalFeature, noUserResize, resize })
            lilv_node_free (n);
    }

    blockLengthFormsAndUnpacedSwell (plugin);
    latencyAfterEmptyCalls (plugin);
    Host host;
    declaredValues (world, plugin, host);

    const auto input = readRaw (argv[2]);
    CHECK (input.size() > 48000, "test file read");
    std::vector<float> output;
    {
        Instance a (plugin, host);
        CHECK (a.instance != nullptr, "instantiated");
        if (a.instance == nullptr)
            return 1;
        for (size_t frame = 0; frame < input.size() / 2; frame += kBlock)
            a.runBlock (input, frame, &output);
        CHECK (a.latency == 0.0f, "no latency while Live Preverb is off (%g)", a.latency);

        // Live Preverb on, through the parameter message a host sends.
        a.setParameter ("live_mode", 1.0f);
        CHECK (a.waitForLatency (10.0), "latency reported with Live Preverb on");
        const float latencyA = a.latency;
        std::printf ("latency with Live Preverb on: %g samples\n", latencyA);

        // The host saves the state and restores it into a fresh instance.
        LilvState* state = lilv_state_new_from_instance (plugin, a.instance, &host.urids.map, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        CHECK (state != nullptr && lilv_state_get_num_properties (state) >= 1, "state saved");
        Instance b (plugin, host);
        CHECK (b.instance != nullptr, "second instance");
        if (state != nullptr && b.instance != nullptr)
        {
            lilv_state_restore (state, b.instance, nullptr, nullptr, 0, host.features);
            CHECK (b.waitForLatency (10.0), "restored state brings Live Preverb back");
            CHECK (b.latency == latencyA, "same latency after restore (%g vs %g)", b.latency, latencyA);
        }
        if (state != nullptr)
            lilv_state_free (state);
    }

    // The processed file: as long as the input, finite, and carrying the input's signal.
    output.resize (input.size());
    bool finite = true;
    for (float v : output)
        finite = finite && std::isfinite (v);
    CHECK (finite, "finite output");
    const double inRms = rms (input), outRms = rms (output);
    CHECK (outRms > 0.1 * inRms && outRms < 10.0 * inRms, "output level %g against input %g", outRms, inRms);
    std::ofstream (argv[3], std::ios::binary).write (reinterpret_cast<const char*> (output.data()), (std::streamsize) (output.size() * sizeof (float)));

    lilv_node_free (writable);
    lilv_node_free (audioClass);
    lilv_node_free (inputClass);
    lilv_node_free (outputClass);
    lilv_node_free (pluginUri);
    lilv_node_free (bundleUri);
    lilv_world_free (world);
    if (failures == 0)
        std::printf ("LV2 host test passed\n");
    return failures == 0 ? 0 : 1;
}
