/*
 * Tests the echo plug-in processor and its engine as a host drives them. EchoRig wraps a processor
 * so that a test can set parameters in plain units, prepare at a rate and block size, then process
 * buffers in place. The tests cover the parameter list and its defaults, which sample rates and
 * channel counts get an engine, the fixed latency at every quality, and falling back to
 * pass-through when the delay memory cannot be allocated. They also check that switching quality
 * during playback allocates nothing, that long chunks are split, and that the tail length follows
 * the host tempo.
 */
#include "echo/EchoEngine.h"
#include "echo/VantorelAudioProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vantorel::echo
{
namespace
{
// Every prepared engine must report this latency, and the mono engine's align ring has this length
// too. Without an engine the processor reports 0.
constexpr int echoLatency = 67; // the 16x oversampler's; 4x and 8x are padded to it

/** A transport whose tempo a test chooses, or none at all. */
struct TestPlayHead final : juce::AudioPlayHead
{
    // When empty, getPosition leaves the tempo unset. When it holds a value, even NaN, infinity,
    // zero or a negative number, that value is passed on unchanged.
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }
};

struct EchoRig
{
    VantorelAudioProcessor processor;

    // Only a count of 1 changes the layout, to mono in and out. Any other count keeps the
    // processor's default layout.
    explicit EchoRig (int channels = 2)
    {
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor.setBusesLayout (mono);
        }
    }

    // The plain value goes through the parameter's own range to the normalised 0..1 form a host
    // sends. The id must name a parameter in the tree.
    void set (const char* id, float plainValue)
    {
        auto* param = processor.getParameterTree().getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    // The rate and block size are recorded on the processor before prepareToPlay, in the order a
    // host uses.
    void prepare (double rate, int blockSize)
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    /** Runs a block in place. */
    void process (juce::AudioBuffer<float>& block)
    {
        // Each call gets a fresh, empty MIDI buffer, so the processor never sees MIDI events.
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }
};

// Samples are 0.5 * (nextFloat - 0.5), so they lie within ±0.25. The same seed always gives the
// same buffer.
juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed = 7)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (static_cast<juce::int64> (seed));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 0.5f * (random.nextFloat() - 0.5f));
    return buffer;
}

// Compares for exact float equality over a's channels and samples, so b must be at least as large
// as a.
bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

TEST (EchoProcessor, EighteenParametersInTheirOrderWithTheirDefaults)
{
    struct Expected
    {
        const char* id;
        const char* name;
        float defaultValue;
        const char* defaultText;
    };
    // The entries must stay in the processor's parameter order, because entry i is checked against
    // parameter i. A null defaultText skips the text check for parameters that show plain numbers.
    const Expected expected[] = {
        { "input", "Input", 0.0f, nullptr },
        { "echotime", "Echo Time", 350.0f, nullptr },
        { "echosync", "Echo Sync", 0.0f, "Free" },
        { "echofeedback", "Feedback", 0.35f, "35 %" },
        { "echomix", "Echo Mix", 0.35f, "35 %" },
        { "echodrive", "Record Drive", 0.35f, "35 %" },
        { "echocharacter", "Echo Character", 5.0f, "Balanced" },
        { "echowow", "Wow Depth", 0.25f, "25 %" },
        { "echowowrate", "Wow Speed", 0.7f, "1429 ms" },
        { "echotone", "Echo Tone", 0.0f, "0 %" },
        { "echocomp", "Tape Compression", 0.0f, "Off" },
        { "echoheads", "Heads", 0.0f, "Single" },
        { "echoduck", "Ducking", 0.0f, "0 %" },
        { "oversample", "Oversampling", 1.0f, "8x" },
        { "output", "Output", 0.0f, nullptr },
        { "levelmatch", "Level Match", 0.0f, nullptr },
        { "bypass", "Bypass", 0.0f, nullptr },
        { "intbypass", "Effect Bypass", 0.0f, nullptr },
    };

    EchoRig rig;
    const auto& params = rig.processor.getParameters();
    // Asserting the count first keeps the expected[i] lookups in bounds.
    ASSERT_EQ (params.size(), 18);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), e.id);
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getLabel(), juce::String());
        // The default is stored normalised, so it is converted back to plain units before it is
        // compared.
        EXPECT_NEAR (param->convertFrom0to1 (param->getDefaultValue()), e.defaultValue, 1e-6f);
        if (e.defaultText != nullptr)
        {
            EXPECT_EQ (param->getCurrentValueAsText(), e.defaultText);
        }
    }

    auto* sync = dynamic_cast<juce::AudioParameterChoice*> (rig.processor.getParameterTree().getParameter ("echosync"));
    ASSERT_NE (sync, nullptr);
    // Choice indices count from 0 in this order: index 6 is "1/4", which the tail test selects.
    EXPECT_EQ (sync->choices.joinIntoString (","), "Free,1/1,1/2.,1/2,1/4.,1/2T,1/4,1/8.,1/4T,1/8,1/16.,1/8T,1/16,1/16T,1/32");
    auto* headsChoice = dynamic_cast<juce::AudioParameterChoice*> (rig.processor.getParameterTree().getParameter ("echoheads"));
    ASSERT_NE (headsChoice, nullptr);
    EXPECT_EQ (headsChoice->choices.joinIntoString (","), "Single,Dual,Triple,1 + 3,2 + 3,Quad");
    auto* comp = dynamic_cast<juce::AudioParameterChoice*> (rig.processor.getParameterTree().getParameter ("echocomp"));
    ASSERT_NE (comp, nullptr);
    EXPECT_EQ (comp->choices.joinIntoString (","), "Off,Soft,Warm,Glue,Squash,Pump");

    auto* time = dynamic_cast<juce::AudioParameterFloat*> (rig.processor.getParameterTree().getParameter ("echotime"));
    ASSERT_NE (time, nullptr);
    EXPECT_FLOAT_EQ (time->range.start, 20.0f);
    EXPECT_FLOAT_EQ (time->range.end, 2000.0f);
    EXPECT_FLOAT_EQ (time->range.skew, 0.35f);

    // Typing the wow speed's shown period gives that speed back, not 1429 Hz held at 10 Hz.
    auto* wowRate = rig.processor.getParameterTree().getParameter ("echowowrate");
    // The shown text "1429 ms" must map back to about 0.7 Hz through the parameter's range.
    EXPECT_NEAR (wowRate->convertFrom0to1 (wowRate->getValueForText ("1429 ms")), 0.7f, 1e-3f);
    EXPECT_EQ (rig.processor.getName(), "Vantorel Echo");
}

// Rates from 8000 to 200000 Hz inclusive get an engine. One hertz outside either end, or NaN,
// leaves the processor without one.
TEST (EchoProcessor, DeclinedRatesAndLayoutsRunWithoutAnEngineAndPassAudioUntouched)
{
    struct Case
    {
        double rate;
        bool engine;
    };
    const Case cases[] = {
        { 7999.0, false },
        { 8000.0, true },
        { 44100.0, true },
        { 200000.0, true },
        { 200001.0, false },
        { std::numeric_limits<double>::quiet_NaN(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        EchoRig rig;
        rig.prepare (c.rate, 256);
        EXPECT_EQ (rig.processor.hasEngine(), c.engine);
        EXPECT_EQ (rig.processor.getLatencySamples(), c.engine ? echoLatency : 0);

        // With an engine the output is delayed and mixed with echoes, so only the declined cases
        // are compared against the input.
        if (! c.engine)
        {
            auto block = noise (2, 256);
            const auto input = block;
            rig.process (block);
            EXPECT_TRUE (sameAudio (block, input));
        }
    }

    // Only one or two channels: three, or none, are declined by the engine itself.
    EXPECT_EQ (EchoEngine::create (48000.0, 512, 3), nullptr);
    EXPECT_EQ (EchoEngine::create (48000.0, 512, 0), nullptr);
    auto mono = EchoEngine::create (48000.0, 512, 1);
    ASSERT_NE (mono, nullptr);
    // A mono engine has a single delay line, yet keeps the same alignment latency as stereo.
    EXPECT_EQ (mono->state().delayLines.size(), 1u);
    EXPECT_EQ (mono->getOversamplers().getAlignRingLength(), echoLatency);
}

TEST (EchoProcessor, LatencyIsTheSameAtEveryQuality)
{
    for (const char* quality : { "4x", "8x", "16x" })
    {
        EchoRig rig;
        auto* oversample = rig.processor.getParameterTree().getParameter ("oversample");
        oversample->setValueNotifyingHost (oversample->getValueForText (quality));
        rig.prepare (48000.0, 512);
        EXPECT_EQ (rig.processor.getLatencySamples(), echoLatency) << quality;
    }
}

// Preparing must let go of a working engine when the next one cannot be built, rather than keep
// the old one.
TEST (EchoProcessor, WithoutTheDelayMemoryItRunsWithNoEngineAndPassesAudio)
{
    EchoRig rig;
    rig.prepare (48000.0, 512);
    ASSERT_TRUE (rig.processor.hasEngine());

    {
        // Five seconds at 16x of 44.1 kHz is 14 MB per channel: more than this allows.
        testing::ScopedLargeAllocationFailure outOfMemory (8u << 20);
        // At 44.1 kHz the delay line needs 3,528,004 floats, about 14 MB, which is above the 8 MiB
        // limit set here, so allocation fails.
        rig.prepare (44100.0, 512);
    }
    EXPECT_FALSE (rig.processor.hasEngine());
    EXPECT_EQ (rig.processor.getLatencySamples(), 0);

    auto block = noise (2, 512);
    const auto input = block;
    rig.process (block);
    EXPECT_TRUE (sameAudio (block, input));

    // The failure scope has ended, so allocations succeed again.
    rig.prepare (44100.0, 512); // memory back: the next preparation builds an engine again
    EXPECT_TRUE (rig.processor.hasEngine());
}

// Mix 1, no feedback and no wow leave a single clean echo of the impulse.
TEST (EchoProcessor, SwitchingQualityWhilePlayingAllocatesNothingAndKeepsTheEchoes)
{
    EchoRig rig;
    rig.set ("echomix", 1.0f);
    rig.set ("echofeedback", 0.0f);
    rig.set ("echowow", 0.0f);
    rig.set ("echotime", 100.0f);
    // A 480-sample block is 10 ms at 48 kHz. The 100 ms echo of the impulse at sample 10 therefore
    // lands within the 20 blocks processed after the switch.
    rig.prepare (48000.0, 480);

    juce::AudioBuffer<float> block (2, 480);
    block.clear();
    block.setSample (0, 10, 0.5f);
    block.setSample (1, 10, 0.5f);
    rig.process (block); // the impulse is on tape

    // Index 0 of the oversampling choice is "4x", and the default is index 1, "8x".
    rig.set ("oversample", 0.0f); // "4x"
    float echoPeak = 0.0f;
    {
        testing::ScopedAllocationCounter allocations;
        for (int k = 0; k < 20; ++k)
        {
            block.clear();
            rig.process (block);
            echoPeak = std::max (echoPeak, block.getMagnitude (0, 0, 480));
        }
        // No heap allocation may happen while the quality changes during playback.
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_EQ (rig.processor.getLatencySamples(), echoLatency);
    EXPECT_GT (echoPeak, 0.1f); // the echo recorded at 8x still plays at 4x
}

// Both engines get identical settings and input. One gets all 1000 samples in a single call, the
// other gets pieces of 64, the last one 40 (1000 = 15 * 64 + 40). Their outputs must match bit for
// bit.
TEST (EchoProcessor, AChunkLongerThanTheEnginesBlockGoesThroughInPieces)
{
    // The same audio in one oversized call and in calls of the prepared size.
    constexpr int preparedBlock = 64;
    auto whole = EchoEngine::create (48000.0, preparedBlock, 2);
    auto pieces = EchoEngine::create (48000.0, preparedBlock, 2);
    for (auto* engine : { whole.get(), pieces.get() })
    {
        engine->parameters().setEchoTime (0.01);
        engine->parameters().feedbackParam = 0.7;
        engine->update (8);
    }

    auto a = noise (2, 1000);
    auto b = a;
    whole->process (a.getArrayOfWritePointers(), 2, 1000);
    for (int offset = 0; offset < 1000; offset += preparedBlock)
    {
        float* at[] = { b.getWritePointer (0, offset), b.getWritePointer (1, offset) };
        pieces->process (at, 2, std::min (preparedBlock, 1000 - offset));
    }
    EXPECT_TRUE (sameAudio (a, b));
}

// An announced block size of zero or below still builds an engine. A 4000-sample block must then
// come out entirely finite.
TEST (EchoProcessor, ABlockSizeOfZeroStillChunksSafely)
{
    for (int announced : { 0, -5 })
    {
        EchoRig rig;
        rig.prepare (48000.0, announced);
        ASSERT_TRUE (rig.processor.hasEngine());
        auto block = noise (2, 4000);
        rig.process (block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (c, i)));
    }
}

// "1/4" is one beat: 0.5 s at 120 bpm and 1 s at 60 bpm. A missing, non-finite, zero or negative
// tempo gives 0.5 s, the same as 120 bpm.
TEST (EchoProcessor, TailFollowsTheEchoTimeTheHostTempoGives)
{
    struct Case
    {
        std::optional<double> bpm;
        double echoSec;
    };
    const Case cases[] = {
        { 120.0, 0.5 },
        { 60.0, 1.0 },
        { std::nullopt, 0.5 },
        { std::numeric_limits<double>::quiet_NaN(), 0.5 },
        { std::numeric_limits<double>::infinity(), 0.5 },
        { 0.0, 0.5 },
        { -60.0, 0.5 },
    };

    for (const auto& c : cases)
    {
        EchoRig rig;
        TestPlayHead playHead;
        playHead.bpm = c.bpm;
        rig.processor.setPlayHead (&playHead);
        rig.set ("echosync", 6.0f); // "1/4"
        rig.set ("echofeedback", 0.0f);
        rig.prepare (48000.0, 512);
        auto block = noise (2, 512);
        rig.process (block);
        // With no feedback the tail is the one echo and a little room for the wow.
        EXPECT_NEAR (rig.processor.getTailLengthSeconds(), c.echoSec + 0.05, 1e-9) << (c.bpm ? *c.bpm : -1.0);
        // The play head is removed before the local object it points to goes out of scope.
        rig.processor.setPlayHead (nullptr);
    }

    // Without preparing, full feedback must still give a finite tail between 10 and 60 seconds.
    EchoRig loud;
    loud.set ("echofeedback", 1.0f);
    EXPECT_LE (loud.processor.getTailLengthSeconds(), 60.0);
    EXPECT_GE (loud.processor.getTailLengthSeconds(), 10.0);
}

} // namespace
} // namespace vantorel::echo
