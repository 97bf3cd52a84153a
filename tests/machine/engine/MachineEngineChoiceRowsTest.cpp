/*
 * Renders a mixed test signal through MachineEngine once per row of each choice table, at 44.1 and
 * 48 kHz in mono and stereo, and checks each result. RowSettings holds the engine values a row
 * maps to, starting from the defaults and changing only the parameter under test. Its key lets
 * rows that resolve to the same settings be grouped. Each output must be finite and within level
 * bounds of the input. It must differ from the default render exactly when its settings differ,
 * and it must match any earlier row with the same key. A separate test confirms that no engine is
 * created at 96 kHz.
 */
#include "machine/MachineChoiceTables.h"
#include "machine/engine/MachineEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace vantorel::machine
{
namespace
{

// The engine settings a set of choice rows maps to, as the processor reads them.
struct RowSettings
{
    // These initial values are overwritten by defaults(), which reads each one from the choice
    // tables.
    CharacterMode mode = characterModes::balanced;
    double drive = 0.0, characterValue = 100.0, speedIps = 15.0, compression = 0.15, air = 0.0,
           wowFlutter = 0.0;
    int oversamplingFactor = 8;

    // A tuple of every field, giving equality for comparison with the defaults and ordering for
    // use as a map key.
    auto key() const
    {
        return std::make_tuple (mode, drive, characterValue, speedIps, compression, air, wowFlutter,
                                oversamplingFactor);
    }
};

// Derives the air amount from a row: percent times dB over 9, clamped to 0..1. For example, 50
// percent at 4.5 dB gives 0.25, and 100 percent at 12 dB gives 1.33, which clamps to 1.
double airFor (const AirPreset& row)
{
    return std::clamp (row.percent / 100.0 * row.dB / 9.0, 0.0, 1.0);
}

// Every parameter at its default row: "Clean", 15 ips, "Balanced", "Light", "Light", "Off", 8x.
RowSettings defaults()
{
    RowSettings s;
    // The fixed indices must keep pointing at each table's default row listed above.
    s.drive = preampPresets[1].drive;
    s.speedIps = tapeSpeedsIps[2];
    s.mode = characterPresets[5].mode;
    s.characterValue = characterPresets[5].value;
    s.compression = compressionPresets[1].percent / 100.0;
    s.air = airFor (airPresets[1]);
    s.wowFlutter = wowFlutterPresets[0].amount;
    s.oversamplingFactor = oversamplingFactors[1];
    return s;
}

enum class Choice
{
    preamp,
    speed,
    character,
    compression,
    air,
    wowFlutter,
    oversample
};

// Indexed by the enum's underlying value, so this list must follow Choice's order.
std::string choiceName (Choice c)
{
    const char* names[] = {"preamp", "speed", "character", "compression", "air", "wowflutter", "oversample"};
    return names[static_cast<int> (c)];
}

// Starts from the defaults and changes only the one choice, so any difference from the reference
// render comes from that row.
RowSettings settingsFor (Choice choice, int row)
{
    auto s = defaults();
    const auto r = static_cast<std::size_t> (row);

    switch (choice)
    {
    case Choice::preamp:
        s.drive = preampPresets[r].drive;
        break;
    case Choice::speed:
        s.speedIps = tapeSpeedsIps[r];
        break;
    case Choice::character:
        s.mode = characterPresets[r].mode;
        s.characterValue = characterPresets[r].value;
        break;
    case Choice::compression:
        s.compression = compressionPresets[r].percent / 100.0;
        break;
    case Choice::air:
        s.air = airFor (airPresets[r]);
        break;
    case Choice::wowFlutter:
        s.wowFlutter = wowFlutterPresets[r].amount;
        break;
    case Choice::oversample:
        s.oversamplingFactor = oversamplingFactors[r];
        break;
    }

    return s;
}

constexpr int testLength = 8192;
constexpr float inputPeak = 0.5f;

std::vector<std::vector<float>> testSignal (double rate, int channels)
{
    std::mt19937 random (42);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<std::vector<float>> audio (static_cast<std::size_t> (channels),
                                           std::vector<float> (testLength));
    const double pi = 3.141592653589793;

    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < testLength; ++i)
        {
            const double t = i / rate;
            // Noise amplitude switches every 1024 samples between 0.01 and 0.15, giving
            // alternating quiet and loud sections.
            const float burst = (i / 1024) % 2 == 1 ? 0.15f : 0.01f;
            // Channel 1's low tone sits 20 Hz above channel 0's, so stereo channels differ.
            const double tones = 0.2 * std::sin (2.0 * pi * (90.0 + 20.0 * c) * t) +
                                 0.1 * std::sin (2.0 * pi * 1000.0 * t) +
                                 0.05 * std::sin (2.0 * pi * 8000.0 * t);
            audio[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] =
                std::clamp (static_cast<float> (tones) + burst * noise (random), -inputPeak, inputPeak);
        }
    }

    return audio;
}

std::vector<std::vector<float>> render (const RowSettings& s, double rate, int channels)
{
    // Built the way the processor builds an engine: fields, prepare, then the settings.
    auto engine = MachineEngine::create (rate, 512, channels);
    engine->drive = s.drive;
    engine->characterValue = s.characterValue;
    engine->speedIps = s.speedIps;
    engine->oversamplingFactor = s.oversamplingFactor;
    engine->characterMode = s.mode;
    // Mode, drive, character and speed are written as fields before prepare and passed again
    // through setParameters afterwards.
    engine->needsPrepare = true;
    engine->prepare();
    engine->setParameters (s.mode, s.drive, s.characterValue, s.speedIps, s.compression, s.air, s.wowFlutter);

    auto audio = testSignal (rate, channels);

    for (int offset = 0; offset < testLength; offset += 512)
    {
        // Unused entries stay null; only the first channels pointers reach process.
        float* pieces[2]{};

        for (int c = 0; c < channels; ++c)
            pieces[c] = audio[static_cast<std::size_t> (c)].data() + offset;

        // testLength 8192 is sixteen blocks of 512, so every call gets a full block.
        engine->process (pieces, channels, std::min (512, testLength - offset));
    }

    return audio;
}

int rowCount (Choice choice)
{
    switch (choice)
    {
    case Choice::preamp:
        return static_cast<int> (preampPresets.size());
    case Choice::speed:
        return static_cast<int> (tapeSpeedsIps.size());
    case Choice::character:
        return static_cast<int> (characterPresets.size());
    case Choice::compression:
        return static_cast<int> (compressionPresets.size());
    case Choice::air:
        return static_cast<int> (airPresets.size());
    case Choice::wowFlutter:
        return static_cast<int> (wowFlutterPresets.size());
    case Choice::oversample:
        break;
    }

    return 2; // the Machine offers 4x and 8x
}

class MachineEngineChoiceRows : public ::testing::TestWithParam<Choice>
{
};

TEST_P (MachineEngineChoiceRows, EveryRowIsFiniteBoundedAndAudible)
{
    const auto choice = GetParam();

    for (const double rate : {44100.0, 48000.0})
    {
        for (const int channels : {1, 2})
        {
            // testSignal always seeds with 42, so this is the same signal that render processes.
            const auto input = testSignal (rate, channels);
            // Reference render at the default settings for this rate and channel count.
            const auto reference = render (defaults(), rate, channels);
            // Renders seen so far, keyed by their settings, so that rows resolving to the same
            // settings can be compared.
            std::map<decltype (defaults().key()), std::vector<std::vector<float>>> rendered;

            for (int row = 0; row < rowCount (choice); ++row)
            {
                SCOPED_TRACE (choiceName (choice) + " row " + std::to_string (row) + " at " +
                              std::to_string (rate) + " Hz, " + std::to_string (channels) + " channels");

                const auto settings = settingsFor (choice, row);
                const auto output = render (settings, rate, channels);

                double peak = 0.0, energy = 0.0, inputEnergy = 0.0, largestChange = 0.0;

                for (std::size_t ch = 0; ch < output.size(); ++ch)
                {
                    for (std::size_t i = 0; i < output[ch].size(); ++i)
                    {
                        const float v = output[ch][i];
                        ASSERT_TRUE (std::isfinite (v)) << "channel " << ch << ", sample " << i;
                        peak = std::max (peak, static_cast<double> (std::abs (v)));
                        energy += static_cast<double> (v) * v;
                        inputEnergy += static_cast<double> (input[ch][i]) * input[ch][i];
                        largestChange =
                            std::max (largestChange, static_cast<double> (std::abs (v - reference[ch][i])));
                    }
                }

                // Sane level: no more than +12 dB over the input peak, and the overall level
                // within 12 dB of the input's.
                EXPECT_LE (peak, 4.0 * inputPeak);
                // Energy ratio over all channels in dB. An energy ratio of 16 is about 12 dB, the
                // limit on either side.
                const double levelDb = 10.0 * std::log10 (energy / inputEnergy);
                EXPECT_LT (std::abs (levelDb), 12.0) << levelDb << " dB";

                // A row that maps to other engine settings than the defaults must sound
                // different; the default row the same.
                if (settings.key() == defaults().key())
                {
                    EXPECT_EQ (largestChange, 0.0);
                }
                else
                {
                    // A largest per-sample difference above 1e-4 is what counts as a different
                    // sound here.
                    EXPECT_GT (largestChange, 1e-4);
                }

                // Rows sharing their settings ("Medium" and "Punchy", "Bright" and "Focused"...)
                // sound alike.
                const auto [earlier, isNew] = rendered.emplace (settings.key(), output);

                // emplace leaves an existing entry in place, so earlier points at the first render
                // made with this key.
                if (!isNew)
                {
                    EXPECT_EQ (output, earlier->second);
                }
            }
        }
    }
}

// The name generator appends the choice's name to each instance, for example .../preamp.
INSTANTIATE_TEST_SUITE_P (EveryChoice,
                          MachineEngineChoiceRows,
                          ::testing::Values (Choice::preamp,
                                             Choice::speed,
                                             Choice::character,
                                             Choice::compression,
                                             Choice::air,
                                             Choice::wowFlutter,
                                             Choice::oversample),
                          [] (const ::testing::TestParamInfo<Choice>& info)
                          { return choiceName (info.param); });

// create returns null rather than an engine at 96 kHz, for both mono and stereo.
TEST (MachineEngineChoiceRows, NoEngineAt96kHz)
{
    EXPECT_EQ (MachineEngine::create (96000.0, 512, 1), nullptr);
    EXPECT_EQ (MachineEngine::create (96000.0, 512, 2), nullptr);
}

} // namespace
} // namespace vantorel::machine
