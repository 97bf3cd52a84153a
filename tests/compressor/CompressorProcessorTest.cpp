// The Compressor's processor: its parameters, the settings it hands the engine, its latency and
// its meters, driven as a host drives it.

#include "compressor/CompressorParameters.h"
#include "compressor/VantorelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantorel::compressor
{
namespace
{
// Wraps one processor and drives it the way a host does: parameters are written as normalised
// values, the processor is prepared with a rate and block size, and audio is fed in block-sized
// slices.
struct Rig
{
    explicit Rig (int channels = 2)
    {
        // Only a count of 1 asks for a mono input and output layout. Any other count, including
        // the default 2, keeps the processor's own layout.
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor.setBusesLayout (mono);
        }
    }

    // Dereferences the tree's lookup without a check, so every id passed here must exist in the
    // processor's parameter layout.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.getParameterTree().getParameter (id); }

    void set (const char* id, float plainValue)
    {
        // Takes the value in plain units, such as a choice index or a percent, and converts it to
        // the parameter's 0..1 range before writing it, as host automation does.
        parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (plainValue));
    }

    void prepare (double rate, int blockSize)
    {
        // Sets the rate and block size before prepareToPlay, as a host does, so the processor's
        // stored details match the ones it is prepared with.
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    // Takes the buffer by value, processes that copy in place and returns it.
    juce::AudioBuffer<float> run (juce::AudioBuffer<float> audio, int blockSize)
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            // The view points into the same channel data at an offset without copying, so
            // processing writes straight into `audio`. The last slice can be short: 9600 samples
            // in blocks of 256 give 37 full slices and one of 128.
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                           std::min (blockSize, audio.getNumSamples() - start));
            processor.processBlock (view, midi);
        }

        return audio;
    }

    // Reads the current parameter tree into the CompressorSettings struct that the engine tests
    // pass to setParameters.
    CompressorSettings settings() { return SettingsReader (processor.getParameterTree()).read(); }

    VantorelAudioProcessor processor;
};

TEST (CompressorParameters, FreshInstanceSettings)
{
    Rig rig;
    const auto s = rig.settings();

    EXPECT_EQ (s.peak, 40.0);
    EXPECT_FLOAT_EQ (static_cast<float> (s.ratio), 2.5f);
    EXPECT_EQ (s.attackMs, 10.0); // "Warm"
    EXPECT_EQ (s.releaseMs, 750.0);
    EXPECT_EQ (s.preampGainDb, 0.0); // "Clean"
    EXPECT_EQ (s.preampDriveDb, 0.0);
    EXPECT_EQ (s.tapeDrive, 25.0);
    EXPECT_EQ (s.focusLow + s.focusMid + s.focusHigh, 0.0); // "Natural"
    EXPECT_EQ (s.characterValue, 100.0);                    // "Balanced"
    EXPECT_EQ (s.characterMode, characterModes::balanced);
    EXPECT_EQ (s.speedIps, 15.0);
    EXPECT_EQ (s.airDb, 0.0);
    EXPECT_EQ (s.deMud, 0.0);
    EXPECT_EQ (s.mix, 100.0);
    EXPECT_EQ (s.oversamplingFactor, 8);

    // For a fresh instance, input and output gain read 0 in plain units.
    for (const auto* id : { "input", "output" })
        EXPECT_EQ (rig.parameter (id).convertFrom0to1 (rig.parameter (id).getValue()), 0.0f) << id;

    // On a fresh instance these switches are at normalised 0.
    for (const auto* id : { "levelmatch", "bypass", "intbypass" })
        EXPECT_EQ (rig.parameter (id).getValue(), 0.0f) << id;
}

TEST (CompressorParameters, ChoicesMapToTheirRows)
{
    struct Case
    {
        const char* id;
        float index;
        // A pointer to member chooses which settings field to check, so one table can cover
        // attack, release, preamp, focus, tape and air fields.
        double CompressorSettings::* field;
        double expected;
    };

    const Case cases[] {
        { "compresp", 0, &CompressorSettings::attackMs, 45.0 },
        { "compresp", 5, &CompressorSettings::releaseMs, 110.0 },
        { "compresp", 4, &CompressorSettings::attackMs, 1.2 },
        { "comppreamp", 8, &CompressorSettings::preampGainDb, 12.0 },
        { "comppreamp", 6, &CompressorSettings::preampDriveDb, 12.0 },
        { "comppreamp", 0, &CompressorSettings::preampDriveDb, -6.0 },
        { "compfocus", 1, &CompressorSettings::focusLow, 3.0 },
        { "compfocus", 3, &CompressorSettings::focusHigh, 0.5 },
        { "compfocus", 6, &CompressorSettings::focusHigh, 2.5 },
        { "comptape", 0, &CompressorSettings::characterValue, 130.0 },
        { "comptape", 7, &CompressorSettings::speedIps, 30.0 },
        { "compair", 1, &CompressorSettings::airDb, 1.6 },       // "Light": 40 % of 4 dB
        { "compair", 6, &CompressorSettings::airDb, 9.0 },       // "Deep Clean"
        { "compair", 6, &CompressorSettings::deMud, 55.0 },
        { "compair", 4, &CompressorSettings::deMud, 33.0 },
    };

    for (const auto& c : cases)
    {
        // Each case uses a fresh Rig, so only that case's choice differs from the defaults.
        Rig rig;
        rig.set (c.id, c.index);
        EXPECT_NEAR (rig.settings().*c.field, c.expected, 1e-12) << c.id << " = " << c.index;
    }

    Rig rig;
    // Oversample index 2 gives factor 16. A fresh instance gives 8.
    rig.set ("oversample", 2);
    EXPECT_EQ (rig.settings().oversamplingFactor, 16);
    rig.set ("comptape", 3);
    EXPECT_EQ (rig.settings().characterMode, characterModes::vintage);
}

TEST (CompressorParameters, PercentTextsAndRatioSkew)
{
    Rig rig;
    auto& peak = rig.parameter ("comppeak");
    // The text rounds to a whole percent, so 39.6 reads "40 %".
    EXPECT_EQ (peak.getText (peak.convertTo0to1 (40.0f), 64), "40 %");
    EXPECT_EQ (peak.getText (peak.convertTo0to1 (39.6f), 64), "40 %");

    // Typed text is parsed with or without the space and with or without the percent sign.
    for (const auto* typed : { "55 %", "55%", "55" })
        EXPECT_FLOAT_EQ (peak.convertFrom0to1 (peak.getValueForText (typed)), 55.0f) << typed;

    // Text that is not a number parses to 0.
    EXPECT_FLOAT_EQ (peak.convertFrom0to1 (peak.getValueForText ("loud")), 0.0f);

    auto& ratio = rig.parameter ("compratio");
    // A linear map would put 5.75 at the middle of the range. The skew pulls the middle down to
    // 4.7.
    EXPECT_NEAR (ratio.convertFrom0to1 (0.5f), 4.7f, 1e-5f) << "the skew puts 4.7 in the middle, not 5.75";
    // The range snaps to an interval of 0.1, so 3.14 becomes 3.1.
    EXPECT_NEAR (ratio.convertFrom0to1 (ratio.convertTo0to1 (3.14f)), 3.1f, 1e-5f) << "steps of 0.1";
}

TEST (CompressorParameters, NonFiniteRawValuesReadAsDefaults)
{
    Rig rig;

    // Storing into the raw atomics skips the parameter's range handling, so the reader itself must
    // turn NaN back into each default.
    for (const auto* id : { "comppeak", "compratio", "compresp", "compmix", "compair", "oversample" })
        rig.processor.getParameterTree().getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());

    // Drive gets +infinity instead of NaN, and it too must read as its default of 25.
    rig.processor.getParameterTree().getRawParameterValue ("compdrive")->store (std::numeric_limits<float>::infinity());
    const auto s = rig.settings();

    EXPECT_EQ (s.peak, 40.0);
    EXPECT_FLOAT_EQ (static_cast<float> (s.ratio), 2.5f);
    EXPECT_EQ (s.attackMs, 10.0);
    EXPECT_EQ (s.mix, 100.0);
    EXPECT_EQ (s.tapeDrive, 25.0);
    EXPECT_EQ (s.airDb, 0.0);
    EXPECT_EQ (s.oversamplingFactor, 8);
}

TEST (CompressorProcessor, LatencyIsTheSameForEveryRateAndQuality)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0, 8000.0 })
        for (const auto quality : { 0, 1, 2 })
        {
            Rig rig;
            rig.set ("oversample", static_cast<float> (quality));
            rig.prepare (rate, 512);
            // The test expects the same 67-sample latency for every rate, including 8 kHz, and for
            // every quality index.
            EXPECT_EQ (rig.processor.getLatencySamples(), 67) << rate << " Hz, quality " << quality;

            // Changes quality after prepare so that the switch happens while blocks run. The
            // reported latency must not move.
            rig.set ("oversample", static_cast<float> ((quality + 1) % 3));
            juce::AudioBuffer<float> audio (2, 1024);
            audio.clear();
            rig.run (audio, 512);
            EXPECT_EQ (rig.processor.getLatencySamples(), 67);
        }
}

TEST (CompressorProcessor, GainReductionMeterFollowsTheEngine)
{
    Rig rig;
    // Peak reduction at its maximum of 100, driven by a 0.8 peak sine at 0.06 rad per sample,
    // about 458 Hz at 48 kHz.
    rig.set ("comppeak", 100.0f);
    rig.prepare (48000.0, 256);
    juce::AudioBuffer<float> loud (2, 9600);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 9600; ++i)
            loud.setSample (c, i, 0.8f * std::sin (0.06f * i));

    rig.run (loud, 256);
    // After 9600 samples (200 ms) of the loud tone, the meter must show more than 10 dB of
    // reduction.
    EXPECT_GT (rig.processor.getMeterFeed().gainReduction.load(), 10.0f);

    juce::AudioBuffer<float> quiet (2, 256);
    quiet.clear();
    rig.run (quiet, 256);
    // One 256-sample block of silence is about 5.3 ms, so the meter must still show the reduction
    // decaying: above 1 dB and below 30 dB.
    const auto afterOneQuietChunk = rig.processor.getMeterFeed().gainReduction.load();
    EXPECT_GT (afterOneQuietChunk, 1.0f) << "the release takes its time";
    EXPECT_LT (afterOneQuietChunk, 30.0f);
}

TEST (CompressorProcessor, MonoLayoutRunsOneChannel)
{
    Rig rig (1);
    rig.prepare (48000.0, 256);
    // The processor reports one prepared channel for the mono layout.
    EXPECT_EQ (rig.processor.getPreparedChannels(), 1);
    juce::AudioBuffer<float> audio (1, 4096);

    for (int i = 0; i < 4096; ++i)
        audio.setSample (0, i, 0.3f * std::sin (0.03f * i));

    const auto out = rig.run (audio, 256);
    // RMS over the second half of the output, once it has settled, must stay above 0.05 for a 0.3
    // peak input, so the single channel is processed rather than muted.
    EXPECT_GT (out.getRMSLevel (0, 2048, 2048), 0.05f);
    // With one channel, the feed's two input counts must be equal.
    EXPECT_EQ (rig.processor.getMeterFeed().inCount[0].load(), rig.processor.getMeterFeed().inCount[1].load());
}

} // namespace
} // namespace vantorel::compressor
