/*
 * Checks the built plug-in from the host's side: its identity, parameter table, channel layouts,
 * unchanged pass-through, saved state and the symbols its binary exports. The fixture loads a new
 * instance for each of its tests, so a parameter change in one does not reach the next. Tests that
 * process audio prepare the instance first and run a few blocks after changing parameters or
 * state, before they read values back. The export test loads no plug-in and inspects the binary
 * with nm.
 */
#include "BundlePath.h"
#include "HostHarness.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace
{
// One row of the expected parameter table. Default and range are plain values, while the hosted
// parameter reports its default normalised to 0..1, so the tests convert between the two: Output,
// with 0 in -24..24, is expected at (0 + 24) / 48 = 0.5.
struct ExpectedParam
{
    const char* name;
    float defaultPlain;
    float minimum, maximum;
    // For a choice the plain value is its index, so maximum has to be numChoices - 1: Time has 8
    // choices and runs from 0 to 7.
    int numChoices; // 0 for continuous, 2 for bool
};

// The host's view of the parameter set, in host order.
const ExpectedParam kParams[] = {
    { "Output", 0, -24, 24, 0 },
    { "Mix", 0.25f, 0, 1, 0 },
    { "Live Preverb", 0, 0, 1, 2 },
    { "Live Wet", 1, 0, 1.5f, 0 },
    { "Dry Amount", 1, 0, 1, 0 },
    { "Pitch Blend", 1, 0, 1, 0 },
    { "Time", 3, 0, 7, 8 },
    { "Feel", 0, 0, 2, 3 },
    { "Shape", 0.5f, 0, 1, 0 },
    { "Pitch", 0, -24, 24, 0 },
    { "Tail Type", 0, 0, 5, 6 },
    { "Delay Flavor", 0, 0, 6, 7 },
    { "Delay Sync", 0, 0, 1, 2 },
    { "Delay Division", 3, 0, 8, 9 },
    { "Delay Blend", 0, 0, 1, 0 },
    { "Reverb Flavor", 0, 0, 5, 6 },
    { "Reverb Blend", 1, 0, 1, 0 },
    { "Delay Bloom", 0.5f, 0, 1, 0 },
    { "Delay Decay", 0.4f, 0, 1, 0 },
    { "Delay Stereo", 0, 0, 3, 4 },
    { "Pull", 0.5f, 0, 1, 0 },
    { "Tail", 0.35f, 0, 1, 0 },
    { "Ghost", 0, 0, 1, 0 },
    { "Damage", 0, 0, 1, 0 },
    { "Reveal", 1, 0, 1, 0 },
    { "Width", 0.7f, 0, 1, 0 },
    { "Ringout", 0.35f, 0, 1, 0 },
    { "Swell Level", 0.8f, 0, 1, 0 },
    { "Out HPF", 20, 20, 2000, 0 },
    { "Out LPF", 20000, 200, 20000, 0 },
};

// The program list as a VST3 host or validator reads it from the component
// (JUCE's own hosting lists programs only behind a program-change parameter).
juce::StringArray componentProgramNames (juce::AudioPluginInstance& instance)
{
    using namespace Steinberg;
    juce::StringArray names;
    struct FindComponent : juce::ExtensionsVisitor
    {
        // Stays null if the instance does not present itself as a VST3 client; the check below
        // then returns an empty list.
        Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    instance.getExtensions (visitor);
    auto* component = visitor.component;
    Vst::IUnitInfo* units = nullptr;
    // A successful queryInterface hands out a counted reference, which the release before the
    // final return gives back.
    if (component == nullptr || component->queryInterface (Vst::IUnitInfo::iid, (void**) &units) != kResultOk || units == nullptr)
        return names;
    for (int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Vst::ProgramListInfo info {};
        if (units->getProgramListInfo (list, info) != kResultOk)
            continue;
        for (int32 k = 0; k < info.programCount; ++k)
        {
            Vst::String128 name {};
            // A name that cannot be read is added as an empty string, so the program still counts
            // when the list is compared. String128 holds UTF-16 units, hence the cast for JUCE's
            // pointer type.
            names.add (units->getProgramName (info.id, k, name) == kResultOk ? juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)) : juce::String());
        }
    }
    units->release();
    return names;
}

// Loads the plug-in before each test. A fatal failure in SetUp makes GoogleTest skip the test
// body, so the tests can use host.instance without a null check.
class HostLoad : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (host.load()) << host.error; }
    HostedRevenant host;
};
} // namespace

TEST_F (HostLoad, IdentityAsTheHostSeesIt)
{
    EXPECT_EQ (host.description.name, "Osmund 12s Revenant");
    EXPECT_EQ (host.description.manufacturerName, "Osmund Works");
    EXPECT_EQ (host.description.version, REVENANT_VERSION);
    EXPECT_EQ (host.description.category, "Fx|Fx|Delay|Reverb");
    EXPECT_FALSE (host.description.isInstrument);
    EXPECT_FALSE (host.instance->acceptsMidi());
    EXPECT_FALSE (host.instance->producesMidi());
    EXPECT_EQ (host.instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (host.instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (host.instance->hasEditor());
    // One host program, named (validators reject an unnamed one).
    EXPECT_EQ (componentProgramNames (*host.instance), juce::StringArray ("Default"));
}

TEST_F (HostLoad, ThirtyParametersInOrderWithRangesAndDefaults)
{
    const auto params = host.pluginParameters();
    // Has to be fatal, because the loop below uses the parameter's position as the index into
    // kParams.
    ASSERT_EQ (params.size(), (int) std::size (kParams));
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = kParams[i];
        auto* p = params[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (p->getName (256), e.name);
        const float span = e.maximum - e.minimum;
        if (e.numChoices > 0)
        {
            EXPECT_EQ (p->getNumSteps(), e.numChoices);
            // A choice is normalised as index / (numChoices - 1). The Time default of 3 among 8
            // choices is 3 / 7, and multiplying by 7 gives the index back.
            EXPECT_NEAR (p->getDefaultValue() * (float) (e.numChoices - 1), e.defaultPlain, 1.0e-3f);
        }
        else if (span > 0 && juce::String (e.name).startsWith ("Out "))
        {
            // Skewed cutoff ranges: the text at the ends shows the range.
            EXPECT_EQ (p->getText (0.0f, 64).getFloatValue(), e.minimum);
            EXPECT_EQ (p->getText (1.0f, 64).getFloatValue(), e.maximum);
        }
        else
        {
            // Linear ranges, where the normalised default follows directly from the plain one.
            // Output is checked here too, because its name has no space after "Out".
            EXPECT_NEAR (p->getDefaultValue(), (e.defaultPlain - e.minimum) / span, 1.0e-3f);
            EXPECT_NEAR (p->getText (1.0f, 64).getFloatValue(), e.maximum, 1.0e-3f);
        }
    }
}

TEST_F (HostLoad, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using CS = juce::AudioChannelSet;
    struct Case
    {
        CS in, out;
        bool accepted;
    };
    // Each row is offered as one input and one output bus. Equal widths alone are not enough: 5.1
    // in and out must be refused as well.
    const Case cases[] = {
        { CS::mono(), CS::mono(), true },
        { CS::stereo(), CS::stereo(), true },
        { CS::mono(), CS::stereo(), false },
        { CS::stereo(), CS::mono(), false },
        { CS::create5point1(), CS::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (host.instance->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (HostLoad, AudioPassesUnchangedAtEveryRateAndBlockSize)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 1, 37, 512, 4096 })
        {
            // One instance goes through all twelve combinations, so it is released before being
            // prepared for the next rate and block size.
            host.instance->releaseResources();
            host.instance->setRateAndBufferSizeDetails (rate, block);
            host.instance->prepareToPlay (rate, block);
            // About 8192 samples for short blocks but at least two blocks for long ones: 37 gives
            // 221 blocks, 4096 gives 2.
            const int blocks = juce::jmax (2, 8192 / block);
            const auto out = host.run (2, block, blocks, rate);
            // The defaults pass audio through: Live Preverb off, 0 dB, filters open.
            const int64_t t0 = (int64_t) (blocks - 1) * block;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    // The same formula as in HostedRevenant::run, taken at the position of the
                    // last block (7680 for 16 blocks of 512). Since run returns only that block,
                    // added latency would shift the output against this sine and fail the
                    // comparison.
                    const float expected = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) (t0 + i) / rate);
                    ASSERT_NEAR (out.getSample (c, i), expected, 1.0e-5f) << rate << " Hz, block " << block;
                }
        }
}

TEST_F (HostLoad, StateRoundTripRestoresParameters)
{
    host.instance->prepareToPlay (48000.0, 256);
    auto* mix = host.parameterNamed ("Mix");
    auto* flavor = host.parameterNamed ("Reverb Flavor");
    auto* hpf = host.parameterNamed ("Out HPF");
    ASSERT_TRUE (mix != nullptr && flavor != nullptr && hpf != nullptr);

    mix->setValueNotifyingHost (0.8f);
    // Six choices lie 1 / 5 apart, so 0.6 falls exactly on index 3 and is not moved by rounding to
    // a choice.
    flavor->setValueNotifyingHost (0.6f); // "Ghost Shimmer"
    hpf->setValueNotifyingHost (0.3f);
    host.run (2, 256, 2, 48000.0); // a VST3 host delivers changes with the next process call

    juce::MemoryBlock state;
    host.instance->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // Overwrites the saved values. The check on Mix below confirms that the change arrived;
    // without it, a restore that did nothing could still pass.
    mix->setValueNotifyingHost (0.1f);
    flavor->setValueNotifyingHost (0.0f);
    hpf->setValueNotifyingHost (0.0f);
    host.run (2, 256, 2, 48000.0);
    ASSERT_NEAR (mix->getValue(), 0.1f, 1.0e-3f);

    host.instance->setStateInformation (state.getData(), (int) state.getSize());
    host.run (2, 256, 2, 48000.0);
    EXPECT_NEAR (mix->getValue(), 0.8f, 1.0e-3f);
    EXPECT_NEAR (flavor->getValue(), 0.6f, 1.0e-3f);
    EXPECT_NEAR (hpf->getValue(), 0.3f, 2.0e-3f);
}

TEST_F (HostLoad, StateRoundTripRestoresEveryParameter)
{
    host.instance->prepareToPlay (48000.0, 256);
    const auto params = host.pluginParameters();
    ASSERT_EQ (params.size(), 30);
    // Live Preverb stays off so the test does not wait on kernels.
    std::vector<float> saved;
    juce::StringArray savedText;
    for (int i = 0; i < params.size(); ++i)
    {
        // Spreads the values over 0.15..0.85, away from both ends of the range. For i = 1, 37 % 19
        // = 18 gives 0.85; for i = 3, 111 % 19 = 16 gives about 0.77. The pattern repeats only
        // after 19 parameters, so neighbours get different values and a mix-up between them would
        // show.
        const float v = params[i]->getName (64) == "Live Preverb" ? 0.0f : 0.15f + 0.7f * (float) ((i * 37) % 19) / 18.0f;
        params[i]->setValueNotifyingHost (v);
    }
    host.run (2, 256, 2, 48000.0);
    for (auto* p : params)
    {
        // Reads the values back after the run, so the later comparison is with what the host
        // reported at the time of saving, not with the value requested.
        saved.push_back (p->getValue());
        savedText.add (p->getCurrentValueAsText());
    }

    juce::MemoryBlock state;
    host.instance->getStateInformation (state);
    // Moves the parameters back to their defaults, so that values merely left in place cannot pass
    // for restored ones.
    for (auto* p : params)
        p->setValueNotifyingHost (p->getDefaultValue());
    host.run (2, 256, 2, 48000.0);

    host.instance->setStateInformation (state.getData(), (int) state.getSize());
    host.run (2, 256, 2, 48000.0);
    for (int i = 0; i < params.size(); ++i)
    {
        // Choices and switches come back as the same choice (the host's raw
        // value between steps is not part of the state).
        if (params[i]->isDiscrete() || params[i]->isBoolean())
            EXPECT_EQ (params[i]->getCurrentValueAsText(), savedText[i]) << params[i]->getName (64);
        else
            EXPECT_NEAR (params[i]->getValue(), saved[(size_t) i], 2.0e-3f) << params[i]->getName (64);
    }
}

// Two plug-ins in one host process must never bind to each other's classes:
// the module exports its VST3 entry points and nothing else.
TEST (HostModule, ExportsOnlyItsEntryPoints)
{
    // Looks only in this folder, not below it. Exactly one library must be there for binaries[0]
    // to be the module under test.
    const auto binaries = revenantBundle().getChildFile ("Contents/x86_64-linux").findChildFiles (juce::File::findFiles, false, "*.so");
    ASSERT_EQ (binaries.size(), 1);

    juce::ChildProcess nm;
    // Needs nm on the machine. The options list the dynamic symbols that the module itself defines
    // and leave out those it imports.
    ASSERT_TRUE (nm.start (juce::StringArray { "nm", "-D", "--defined-only", binaries[0].getFullPathName() }));
    // The output is drained before the exit code is read, so nm cannot stall on a full pipe.
    const auto listing = nm.readAllProcessOutput();
    ASSERT_EQ (nm.getExitCode(), 0u) << listing;

    juce::StringArray exported;
    // nm prints a defined symbol as address, type and name, so the third token is the name; blank
    // and shorter lines are dropped.
    for (const auto& line : juce::StringArray::fromLines (listing))
        if (const auto tokens = juce::StringArray::fromTokens (line, false); tokens.size() >= 3)
            exported.add (tokens[2]);
    // Sorting makes the comparison independent of the order nm prints. Any extra or missing symbol
    // changes the joined string, and the failure message then shows it by name.
    exported.sort (false);
    EXPECT_EQ (exported.joinIntoString (" "), "GetPluginFactory ModuleEntry ModuleExit");
}
