// Each VST3 module loaded into this process, played as a host plays it: the component a host
// gets is one object whichever of its interfaces it asks through, and a block longer than
// announced takes each parameter point where blocks of the announced length would.

#include "support/EchoBinaries.h"
#include "support/TestAudio.h"
#include "support/Vst3Module.h"
#include "support/Vst3HostLists.h"

#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel::integration
{
namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;

class Vst3ModuleInProcess : public ::testing::TestWithParam<PluginBinary>
{
};

/** What an object is, as COM counts identity: its FUnknown. */
FUnknown* identityOf (FUnknown* object)
{
    return interfaceOf<FUnknown> (object, FUnknown_iid).get();
}

// A host that asks the component for one interface and then for another through it must stay
// with the component it was given: the processing interface always leads to the same object.
TEST_P (Vst3ModuleInProcess, TheComponentIsOneObjectThroughEveryInterfaceAHostUses)
{
    const Vst3Module module (GetParam());
    const auto component = owned (module.create (kVstAudioEffectClass, IComponent_iid));
    ASSERT_NE (component, nullptr);

    const auto* identity = identityOf (component);
    const auto processor = interfaceOf<IAudioProcessor> (component, IAudioProcessor_iid);
    ASSERT_NE (processor, nullptr);

    const std::vector<std::pair<const char*, const TUID*>> interfaces{
        { "FUnknown", &FUnknown_iid },
        { "IPluginBase", &IPluginBase_iid },
        { "IComponent", &IComponent_iid },
        { "IAudioProcessor", &IAudioProcessor_iid },
        { "IUnitInfo", &IUnitInfo_iid },
        { "IConnectionPoint", &IConnectionPoint_iid },
        { "IProcessContextRequirements", &IProcessContextRequirements_iid },
    };

    for (const auto& [name, iid] : interfaces)
    {
        const auto through = interfaceOf<FUnknown> (component, *iid);
        ASSERT_NE (through, nullptr) << name;
        EXPECT_EQ (identityOf (through), identity) << name;
        EXPECT_EQ (interfaceOf<IAudioProcessor> (through, IAudioProcessor_iid), processor) << name;
    }

    // The factory, too.
    const auto* factoryIdentity = identityOf (&module.factory());

    for (const auto* iid : { &IPluginFactory_iid, &IPluginFactory2_iid, &IPluginFactory3_iid })
        EXPECT_EQ (identityOf (interfaceOf<FUnknown> (&module.factory(), *iid)), factoryIdentity);
}

constexpr double moduleRateHz = 48000.0;
constexpr int32 moduleAnnouncedBlock = 512;
constexpr int32 moduleLongBlock = 4096;
constexpr int32 moduleRenderSamples = 2 * moduleLongBlock;

struct OutputPoint
{
    int32 sample;
    double decibels;
};

// Inside the first long block (one within a piece, one at a piece's last sample) and inside
// the second.
const std::vector<OutputPoint> outputPoints{ { 1500, -12.0 }, { 3071, 6.0 }, { 5000, 0.0 } };

/** Renders a stereo tone through a new instance prepared for moduleAnnouncedBlock samples, in blocks
    of blockLength, with the output gain's points each handed over in the block that holds it. */
std::vector<std::vector<float>> renderInProcess (const Vst3Module& module, int32 blockLength)
{
    const auto instance = module.instantiate();
    std::vector<std::vector<float>> input (2, std::vector<float> (moduleRenderSamples));
    auto output = input;

    if (instance.processor == nullptr)
        return output;

    const auto outputId = Vst3Module::parameterIdOf (*instance.controller, u"Output");
    EXPECT_GE (outputId, 0) << "no parameter called Output";

    for (int32 i = 0; i < moduleRenderSamples; ++i)
        input[0][(size_t) i] = input[1][(size_t) i] =
            0.3f * (float) std::sin (2.0 * M_PI * 440.0 * i / moduleRateHz);

    ProcessSetup setup{ kRealtime, kSample32, moduleAnnouncedBlock, moduleRateHz };
    EXPECT_EQ (instance.processor->setupProcessing (setup), kResultOk);
    EXPECT_EQ (instance.component->setActive (true), kResultOk);
    instance.processor->setProcessing (true);

    // As validators and some hosts do: a call of no samples and no buses, only to hand over
    // parameters (none here).
    ProcessData flush;
    EXPECT_EQ (instance.processor->process (flush), kResultOk);

    for (int32 start = 0; start < moduleRenderSamples; start += blockLength)
    {
        std::array<float*, 2> in{ input[0].data() + start, input[1].data() + start };
        std::array<float*, 2> out{ output[0].data() + start, output[1].data() + start };
        AudioBusBuffers inBus, outBus;
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = in.data();
        outBus.channelBuffers32 = out.data();

        test::HostChanges changes;
        int32 index = 0;

        for (const auto& point : outputPoints)
            if (point.sample >= start && point.sample < start + blockLength)
                changes.queueFor ((ParamID) outputId)
                    .addPoint (
                        point.sample - start,
                        instance.controller->plainParamToNormalized ((ParamID) outputId, point.decibels),
                        index);

        ProcessContext context{};
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
        context.sampleRate = moduleRateHz;
        context.projectTimeSamples = start;
        context.tempo = 120.0;

        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = blockLength;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &changes;
        data.processContext = &context;
        EXPECT_EQ (instance.processor->process (data), kResultOk);
    }

    instance.processor->setProcessing (false);
    instance.component->setActive (false);
    return output;
}

TEST_P (Vst3ModuleInProcess, ALongerBlockTakesEachParameterPointWhereAnnouncedBlocksWould)
{
    const Vst3Module module (GetParam());
    const auto reference = renderInProcess (module, moduleAnnouncedBlock);
    const auto longer = renderInProcess (module, moduleLongBlock);

    for (size_t c = 0; c < reference.size(); ++c)
        EXPECT_EQ (firstDifference (reference[c].data(), longer[c].data(), moduleRenderSamples), -1)
            << "channel " << c;

    // The points are heard: the gain falls by 12 dB from the first on.
    const auto peakOver = [&] (int32 from, int32 to)
    { return *std::max_element (reference[0].begin() + from, reference[0].begin() + to); };
    EXPECT_LT (peakOver (2800, 3000), 0.5f * peakOver (1000, 1200));
}

INSTANTIATE_TEST_SUITE_P (EveryProduct,
                          Vst3ModuleInProcess,
                          ::testing::Values (machineVst3(), compressorVst3(), echoVst3()),
                          [] (const auto& info) { return productOf (info.param); });

} // namespace
} // namespace vantorel::integration
