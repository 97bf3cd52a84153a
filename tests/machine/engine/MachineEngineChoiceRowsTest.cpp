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
    CharacterMode mode = characterModes::balanced;
    double drive = 0.0, characterValue = 100.0, speedIps = 15.0, compression = 0.15, air = 0.0, wowFlutter = 0.0;
    int oversamplingFactor = 8;

    auto key() const
    {
        return std::make_tuple (mode, drive, characterValue, speedIps, compression, air, wowFlutter, oversamplingFactor);
    }
};

double airFor (const AirPreset& row)
{
    return std::clamp (row.percent / 100.0 * row.dB / 9.0, 0.0, 1.0);
}

// Every parameter at its default row: "Clean", 15 ips, "Balanced", "Light", "Light", "Off", 8x.
RowSettings defaults()
{
    RowSettings s;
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

struct RowCase
{
    Choice choice;
    int row;
    double sampleRate;
    int channels;
};

std::string choiceName (Choice c)
{
    const char* names[] = { "preamp", "speed", "character", "compression", "air", "wowflutter", "oversample" };
    return names[static_cast<int> (c)];
}

RowSettings settingsFor (Choice choice, int row)
{
    auto s = defaults();
    const auto r = static_cast<std::size_t> (row);

    switch (choice)
    {
        case Choice::preamp: s.drive = preampPresets[r].drive; break;
        case Choice::speed: s.speedIps = tapeSpeedsIps[r]; break;
        case Choice::character:
            s.mode = characterPresets[r].mode;
            s.characterValue = characterPresets[r].value;
            break;
        case Choice::compression: s.compression = compressionPresets[r].percent / 100.0; break;
        case Choice::air: s.air = airFor (airPresets[r]); break;
        case Choice::wowFlutter: s.wowFlutter = wowFlutterPresets[r].amount; break;
        case Choice::oversample: s.oversamplingFactor = oversamplingFactors[r]; break;
    }

    return s;
}

constexpr int testLength = 8192;
constexpr float inputPeak = 0.5f;

std::vector<std::vector<float>> testSignal (double rate, int channels)
{
    std::mt19937 random (42);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<std::vector<float>> audio (static_cast<std::size_t> (channels), std::vector<float> (testLength));
    const double pi = 3.141592653589793;

    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < testLength; ++i)
        {
            const double t = i / rate;
            const float burst = (i / 1024) % 2 == 1 ? 0.15f : 0.01f;
            const double tones = 0.2 * std::sin (2.0 * pi * (90.0 + 20.0 * c) * t) + 0.1 * std::sin (2.0 * pi * 1000.0 * t)
                                 + 0.05 * std::sin (2.0 * pi * 8000.0 * t);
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
    engine->needsPrepare = true;
    engine->prepare();
    engine->setParameters (s.mode, s.drive, s.characterValue, s.speedIps, s.compression, s.air, s.wowFlutter);

    auto audio = testSignal (rate, channels);

    for (int offset = 0; offset < testLength; offset += 512)
    {
        float* pieces[2] {};

        for (int c = 0; c < channels; ++c)
            pieces[c] = audio[static_cast<std::size_t> (c)].data() + offset;

        engine->process (pieces, channels, std::min (512, testLength - offset));
    }

    return audio;
}

const std::vector<std::vector<float>>& defaultRender (double rate, int channels)
{
    static std::map<std::pair<double, int>, std::vector<std::vector<float>>> cache;
    auto& entry = cache[{ rate, channels }];

    if (entry.empty())
        entry = render (defaults(), rate, channels);

    return entry;
}

class MachineEngineChoiceRows : public ::testing::TestWithParam<RowCase>
{
};

TEST_P (MachineEngineChoiceRows, FiniteBoundedAndAudible)
{
    const auto c = GetParam();
    const auto settings = settingsFor (c.choice, c.row);
    const auto output = render (settings, c.sampleRate, c.channels);
    const auto& reference = defaultRender (c.sampleRate, c.channels);

    double peak = 0.0, energy = 0.0, inputEnergy = 0.0, largestChange = 0.0;
    const auto input = testSignal (c.sampleRate, c.channels);

    for (std::size_t ch = 0; ch < output.size(); ++ch)
    {
        for (std::size_t i = 0; i < output[ch].size(); ++i)
        {
            const float v = output[ch][i];
            ASSERT_TRUE (std::isfinite (v)) << "channel " << ch << ", sample " << i;
            peak = std::max (peak, static_cast<double> (std::abs (v)));
            energy += static_cast<double> (v) * v;
            inputEnergy += static_cast<double> (input[ch][i]) * input[ch][i];
            largestChange = std::max (largestChange, static_cast<double> (std::abs (v - reference[ch][i])));
        }
    }

    // Sane level: no more than +12 dB over the input peak, and the overall level within
    // 12 dB of the input's.
    EXPECT_LE (peak, 4.0 * inputPeak);
    const double levelDb = 10.0 * std::log10 (energy / inputEnergy);
    EXPECT_LT (std::abs (levelDb), 12.0) << levelDb << " dB";

    // A row that maps to other engine settings than the defaults must sound different; a row
    // that maps to the same settings (the default row, "Punchy" and "Medium" and the like) the same.
    if (settings.key() == defaults().key())
        EXPECT_EQ (largestChange, 0.0);
    else
        EXPECT_GT (largestChange, 1e-4);
}

TEST_P (MachineEngineChoiceRows, RowsWithEqualSettingsSoundEqual)
{
    // Rows sharing their engine settings with an earlier row of the same choice render alike.
    const auto c = GetParam();
    const auto settings = settingsFor (c.choice, c.row);

    for (int earlier = 0; earlier < c.row; ++earlier)
    {
        if (settingsFor (c.choice, earlier).key() != settings.key() || settings.key() == defaults().key())
            continue;

        EXPECT_EQ (render (settings, c.sampleRate, c.channels), render (settingsFor (c.choice, earlier), c.sampleRate, c.channels));
        return;
    }
}

std::vector<RowCase> allRows()
{
    const std::pair<Choice, int> choices[] = {
        { Choice::preamp, static_cast<int> (preampPresets.size()) },
        { Choice::speed, static_cast<int> (tapeSpeedsIps.size()) },
        { Choice::character, static_cast<int> (characterPresets.size()) },
        { Choice::compression, static_cast<int> (compressionPresets.size()) },
        { Choice::air, static_cast<int> (airPresets.size()) },
        { Choice::wowFlutter, static_cast<int> (wowFlutterPresets.size()) },
        { Choice::oversample, 2 }, // the Machine offers 4x and 8x
    };

    std::vector<RowCase> cases;

    for (const double rate : { 44100.0, 48000.0 })
        for (const int channels : { 1, 2 })
            for (const auto& [choice, rows] : choices)
                for (int row = 0; row < rows; ++row)
                    cases.push_back ({ choice, row, rate, channels });

    return cases;
}

INSTANTIATE_TEST_SUITE_P (EveryRow,
                          MachineEngineChoiceRows,
                          ::testing::ValuesIn (allRows()),
                          [] (const ::testing::TestParamInfo<RowCase>& info) {
                              return choiceName (info.param.choice) + "_" + std::to_string (info.param.row) + "_"
                                     + std::to_string (static_cast<int> (info.param.sampleRate)) + "Hz_"
                                     + (info.param.channels == 1 ? "mono" : "stereo");
                          });

TEST (MachineEngineChoiceRows, NoEngineAt96kHz)
{
    EXPECT_EQ (MachineEngine::create (96000.0, 512, 1), nullptr);
    EXPECT_EQ (MachineEngine::create (96000.0, 512, 2), nullptr);
}

} // namespace
} // namespace vantorel::machine
