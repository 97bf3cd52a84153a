// Each VST3 module loaded into this process, played as a host plays it: the component a host
// gets is one object whichever of its interfaces it asks through; a block longer than announced
// takes each parameter point where blocks of the announced length would (those just outside the
// block too), reading each of the host's points a few times only; and a setup or a block that a
// host gets wrong (no longest block announced, a sample size the block misstates) neither writes
// past the host's buffers nor leaves a sample of them unwritten.

#include "support/EchoBinaries.h"
#include "support/StateBlob.h"
#include "support/TestAudio.h"
#include "support/Vst3Module.h"
#include "support/Vst3HostLists.h"

#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <numeric>

#include <unistd.h>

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

/** A parameter point as a host hands it over with a block: its offset counted from the block's
    start, its value normalised. */
struct HostPoint
{
    ParamID id;
    int32 offset;
    ParamValue value;
};

/** How a host plays a new instance: the longest block it announces in its setup (32-bit), then
    the blocks it hands over, in order. */
struct HostPlay
{
    int32 announcedBlock = moduleAnnouncedBlock;
    std::vector<int32> blocks;
    /** The sample size each block's ProcessData says. */
    int32 blockSampleSize = kSample32;
    /** The points handed over with the block from `start` of `length` samples. */
    std::function<std::vector<HostPoint> (IEditController&, int32 start, int32 length)> pointsOf;
};

/** What a play leaves. */
struct Played
{
    /** Two channels of the blocks' output, and as much again past their end, which the host's
        buffers hold for a plug-in that writes past them: any sample never written holds
        `notWritten`. */
    std::vector<std::vector<float>> output;
    juce::MemoryBlock savedState;
    long long pointReads = 0;           ///< how often the plug-in read one of the host's points
    double longestCallCpuSeconds = 0.0; ///< the CPU time of the longest process call
};

constexpr float notWritten = 1234.5f;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

/** Plays a stereo tone through a new instance as the host says. */
Played play (const Vst3Module& module, const HostPlay& host)
{
    const auto samples = std::accumulate (host.blocks.begin(), host.blocks.end(), 0);
    const auto room = (size_t) (2 * samples);
    std::vector<std::vector<float>> input (2, std::vector<float> (room));
    Played played;
    played.output.assign (2, std::vector<float> (room, notWritten));

    const auto instance = module.instantiate();

    if (instance.processor == nullptr)
        return played;

    for (size_t i = 0; i < room; ++i)
        input[0][i] = input[1][i] = 0.3f * (float) std::sin (2.0 * M_PI * 440.0 * (double) i / moduleRateHz);

    ProcessSetup setup{ kRealtime, kSample32, host.announcedBlock, moduleRateHz };
    EXPECT_EQ (instance.processor->setupProcessing (setup), kResultOk);
    EXPECT_EQ (instance.component->setActive (true), kResultOk);
    instance.processor->setProcessing (true);

    // As validators and some hosts do: a call of no samples and no buses, only to hand over
    // parameters (none here).
    ProcessData flush;
    EXPECT_EQ (instance.processor->process (flush), kResultOk);

    int32 start = 0;

    for (size_t block = 0; block < host.blocks.size(); start += host.blocks[block++])
    {
        const auto length = host.blocks[block];
        std::array<float*, 2> in{ input[0].data() + start, input[1].data() + start };
        std::array<float*, 2> out{ played.output[0].data() + start, played.output[1].data() + start };
        AudioBusBuffers inBus, outBus;
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = in.data();
        outBus.channelBuffers32 = out.data();

        test::HostChanges changes;
        int32 index = 0;

        if (host.pointsOf)
            for (const auto& point : host.pointsOf (*instance.controller, start, length))
                changes.queueFor (point.id).addPoint (point.offset, point.value, index);

        ProcessContext context{};
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
        context.sampleRate = moduleRateHz;
        context.projectTimeSamples = start;
        context.tempo = 120.0;

        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = host.blockSampleSize;
        data.numSamples = length;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &changes;
        data.processContext = &context;

        const auto callStart = threadCpuSeconds();
        EXPECT_EQ (instance.processor->process (data), kResultOk) << "block " << block;
        const auto callSeconds = threadCpuSeconds() - callStart;
        played.longestCallCpuSeconds = std::max (played.longestCallCpuSeconds, callSeconds);

        for (const auto& queue : changes.queues)
            played.pointReads += queue->pointReads;
    }

    played.savedState = Vst3Module::stateOf (*instance.component);
    instance.processor->setProcessing (false);
    instance.component->setActive (false);
    return played;
}

/** A point of the output gain, in dB. */
HostPoint outputGainAt (IEditController& controller, int32 offset, double decibels)
{
    const auto id = Vst3Module::parameterIdOf (controller, u"Output");
    EXPECT_GE (id, 0) << "no parameter called Output";

    // JUCE's controller takes plain values for normalised ones: its parameter reads the text.
    String128 text{};
    const auto written = std::to_string (decibels);
    std::copy (written.begin(), written.end(), text);
    ParamValue value = 0.0;
    EXPECT_EQ (controller.getParamValueByString ((ParamID) id, text, value), kResultOk);
    return { (ParamID) id, offset, value };
}

/** Renders a stereo tone through a new instance prepared for moduleAnnouncedBlock samples, in blocks
    of blockLength, with the output gain's points each handed over in the block that holds it. */
std::vector<std::vector<float>> renderInProcess (const Vst3Module& module, int32 blockLength)
{
    HostPlay host;
    host.blocks.assign ((size_t) (moduleRenderSamples / blockLength), blockLength);
    host.pointsOf = [] (IEditController& controller, int32 start, int32 length)
    {
        std::vector<HostPoint> points;

        for (const auto& point : outputPoints)
            if (point.sample >= start && point.sample < start + length)
                points.push_back (outputGainAt (controller, point.sample - start, point.decibels));

        return points;
    };

    auto output = play (module, host).output;

    for (auto& channel : output)
        channel.resize (moduleRenderSamples);

    return output;
}

/** Expects the same samples from both plays, over the blocks and past them. */
void expectSameOutput (const Played& expected, const Played& actual)
{
    for (size_t c = 0; c < expected.output.size(); ++c)
        EXPECT_EQ (firstDifference (expected.output[c].data(), actual.output[c].data(),
                                    (int) expected.output[c].size()),
                   -1)
            << "channel " << c;
}

/** Expects every sample of the blocks written, and none past them. */
void expectWrittenExactly (const Played& played)
{
    for (size_t c = 0; c < played.output.size(); ++c)
    {
        const auto& channel = played.output[c];
        const auto end = channel.begin() + (std::ptrdiff_t) channel.size() / 2;
        EXPECT_EQ (std::find (channel.begin(), end, notWritten) - channel.begin(), end - channel.begin())
            << "channel " << c << ": the first sample not written";
        EXPECT_EQ (std::count_if (end, channel.end(), [] (float s) { return s != notWritten; }), 0)
            << "channel " << c << ": samples written past the end";
    }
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

// A host that announces no longest block (0) and then hands over blocks of 64 to 2048 samples:
// JUCE's component would size its buffers for none. The instance plays as one set up for the
// 1024 samples it was prepared for before, longer blocks split. Played in a child process with a
// time limit, since a heap this corrupts can crash the process or leave it hanging.
TEST_P (Vst3ModuleInProcess, AnAnnouncedLongestBlockOfZeroKeepsTheLengthPreparedBefore)
{
    constexpr unsigned childTimeLimitSeconds = 120;
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const auto playsAsSetUpFor1024 = [] (const PluginBinary& binary)
    {
        alarm (childTimeLimitSeconds);
        {
            const Vst3Module module (binary);
            HostPlay host;
            host.blocks = { 64, 512, 1024, 2048, 64, 1024, 512 };
            host.announcedBlock = 0;
            const auto announcedNone = play (module, host);
            host.announcedBlock = 1024;
            const auto announced1024 = play (module, host);

            expectWrittenExactly (announcedNone);
            expectSameOutput (announced1024, announcedNone);
        }
        std::_Exit (::testing::Test::HasFailure() ? 1 : 0);
    };

    EXPECT_EXIT (playsAsSetUpFor1024 (GetParam()), ::testing::ExitedWithCode (0), "");
}

// A 32-bit setup, then a long block of floats whose ProcessData says 64-bit: JUCE's component
// reads its samples as its setup says, and the pieces lie where it reads them.
TEST_P (Vst3ModuleInProcess, ALongBlockThatSaysDoublesAfterAFloatSetupPlaysAsFloats)
{
    const Vst3Module module (GetParam());
    HostPlay host;
    host.blocks = { moduleLongBlock };
    const auto saysFloats = play (module, host);
    host.blockSampleSize = kSample64;
    const auto saysDoubles = play (module, host);

    expectWrittenExactly (saysDoubles);
    expectSameOutput (saysFloats, saysDoubles);
}

// A host's point just before its block (offset -5) or at its end (offset numSamples): JUCE's
// component takes either in a block of the announced length, and so do the pieces of a longer
// one: the same audio, and the session saves the same value.
TEST_P (Vst3ModuleInProcess, APointBeforeOrAtTheEndOfALongBlockIsTakenAsInAnAnnouncedOne)
{
    const Vst3Module module (GetParam());
    constexpr int32 samples = 3 * moduleLongBlock;
    // -24 dB before the first long block, -12 dB at the end of the second.
    constexpr int32 secondEnd = 2 * moduleLongBlock;

    HostPlay longBlocks;
    longBlocks.blocks.assign (samples / moduleLongBlock, moduleLongBlock);
    HostPlay announcedBlocks;
    announcedBlocks.blocks.assign (samples / moduleAnnouncedBlock, moduleAnnouncedBlock);

    longBlocks.pointsOf = announcedBlocks.pointsOf =
        [] (IEditController& controller, int32 start, int32 length)
    {
        if (start == 0)
            return std::vector<HostPoint>{ outputGainAt (controller, -5, -24.0) };

        if (start + length == secondEnd)
            return std::vector<HostPoint>{ outputGainAt (controller, length, -12.0) };

        return std::vector<HostPoint>{};
    };

    const auto reference = play (module, announcedBlocks);
    const auto split = play (module, longBlocks);

    expectSameOutput (reference, split);
    auto saved = parameterValuesIn (decodeBlob (split.savedState));
    EXPECT_EQ (saved, parameterValuesIn (decodeBlob (reference.savedState)));
    EXPECT_NEAR (saved["output"], -12.0, 1.0e-3);

    // Both are heard: the gain at -24 dB in the first block, at -12 dB in the third.
    const auto peakOver = [&] (int32 from, int32 to)
    { return *std::max_element (reference.output[0].begin() + from, reference.output[0].begin() + to); };
    EXPECT_LT (peakOver (2000, 4000), 0.5f * peakOver (10000, 12000));
    EXPECT_GT (peakOver (10000, 12000), 0.0f);
}

/** The first `count` parameters a host may automate. */
std::vector<ParamID> automatableParameters (IEditController& controller, size_t count)
{
    std::vector<ParamID> ids;

    for (int32 i = 0; i < controller.getParameterCount() && ids.size() < count; ++i)
        if (ParameterInfo info{}; controller.getParameterInfo (i, info) == kResultOk
                                  && (info.flags & ParameterInfo::kCanAutomate) != 0)
            ids.push_back (info.id);

    return ids;
}

// Dense automation in one long block of short pieces: the plug-in reads each of the host's
// points a few times, however many pieces the block has (never the whole queue for each
// piece), and a call costs about what its pieces cost.
TEST_P (Vst3ModuleInProcess, DenseAutomationInALongBlockCostsWhatItsPiecesCost)
{
    struct Case
    {
        int32 announcedBlock;
        int32 pointEvery;
    };

    constexpr int32 blockSamples = 65536;
    constexpr size_t numParameters = 9;
    // Several times what the pieces cost (0.05 to 0.2 s), far less than searching every queue for
    // each piece did (2 to 18 s). The CPU time of the calling thread: what else a busy machine
    // runs does not count.
    constexpr double callCpuLimitSeconds = 1.0;
    const Vst3Module module (GetParam());

    for (const auto& c : { Case{ 16, 1 }, Case{ 32, 4 } })
    {
        SCOPED_TRACE ("announced " + std::to_string (c.announcedBlock) + ", a point every "
                      + std::to_string (c.pointEvery) + " samples");
        HostPlay host;
        host.announcedBlock = c.announcedBlock;
        host.blocks = { blockSamples };
        host.pointsOf = [&] (IEditController& controller, int32, int32 length)
        {
            const auto ids = automatableParameters (controller, numParameters);
            EXPECT_EQ (ids.size(), numParameters);
            std::vector<HostPoint> points;

            for (const auto id : ids)
                for (int32 offset = 0; offset < length; offset += c.pointEvery)
                    points.push_back ({ id, offset, 0.25 + 0.5 * offset / length });

            return points;
        };

        const auto played = play (module, host);
        const long long numPoints = (long long) numParameters * (blockSamples / c.pointEvery);
        const long long numQueuesShown = (long long) numParameters * (blockSamples / c.announcedBlock);
        EXPECT_LE (played.pointReads, 3 * numPoints + 3 * numQueuesShown) << numPoints << " points";
        EXPECT_LT (played.longestCallCpuSeconds, callCpuLimitSeconds);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryProduct,
                          Vst3ModuleInProcess,
                          ::testing::Values (machineVst3(), compressorVst3(), echoVst3()),
                          [] (const auto& info) { return productOf (info.param); });

} // namespace
} // namespace vantorel::integration
