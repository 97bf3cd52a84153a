#include "echo/engine/EchoCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// A control turned while a tone plays reaches the echo as a glide, never as a step: every value
// the core takes per chunk that would step what is heard (the wow depth's scale from the tape
// speed, the drive's curve and output scale, the compression's exponent, floor and make-up, the
// head pattern) glides to it per sample, a head pattern as a crossfade.
namespace vantorel::echo
{
namespace
{
constexpr double glideBaseRate = 48000.0;
constexpr int glideFactor = 4;
constexpr double glideRate = glideBaseRate * glideFactor;
constexpr int glideChunk = 480 * glideFactor; // 10 ms
constexpr double glideToneHz = 440.0;
constexpr double glideToneLevel = 0.5; // -6 dBFS

// As a host measures a change: the largest step from just before it to 50 ms after, against the
// largest step in steady state (the 160 ms before it and 60 to 250 ms after it).
constexpr int glideChangeAt = 36000 * glideFactor;
constexpr int glideTotal = glideChangeAt + static_cast<int> (0.25 * glideRate);
constexpr double maxClickRatio = 2.5;
static_assert (glideChangeAt % glideChunk == 0, "the change falls on a chunk boundary");

int samplesOf (double milliseconds)
{
    return static_cast<int> (milliseconds * glideRate / 1000.0);
}

enum class Control
{
    character,   ///< a row of characterPresets: its tape speed sets the wow depth's scale
    drive,       ///< the record drive: the curve and the heads' output scale
    compression, ///< a row of tapeCompPresets: exponent, floor and make-up
    heads        ///< a row of headPatterns
};

void setControl (EchoCore& core, Control control, double value)
{
    const auto row = static_cast<std::size_t> (value);
    switch (control)
    {
        case Control::character:
            core.family = characterPresets[row].mode;
            core.ips = characterPresets[row].ips;
            break;
        case Control::drive:
            core.drive = value;
            break;
        case Control::compression:
            core.compAmount = tapeCompPresets[row].amount;
            core.compTime = tapeCompPresets[row].time;
            break;
        case Control::heads:
            core.headPattern = static_cast<int> (value);
            break;
    }
}

struct ControlChange
{
    const char* name;
    Control control;
    double from, to;
};

constexpr double balanced = 5, vintageDark = 0, vintage = 2, modernCrisp = 7;
constexpr double compOff = 0, compGlue = 3, compPump = 5;
constexpr double single = 0, dual = 1, triple = 2, quad = 5;

const ControlChange controlChanges[] = {
    { "character Balanced to Vintage Dark", Control::character, balanced, vintageDark },
    { "character Vintage Dark to Balanced", Control::character, vintageDark, balanced },
    { "character Balanced to Vintage", Control::character, balanced, vintage },
    { "character Modern Crisp to Balanced", Control::character, modernCrisp, balanced },
    { "drive 0 to 1", Control::drive, 0.0, 1.0 },
    { "drive 1 to 0", Control::drive, 1.0, 0.0 },
    { "compression Off to Glue", Control::compression, compOff, compGlue },
    { "compression Off to Pump", Control::compression, compOff, compPump },
    { "compression Pump to Off", Control::compression, compPump, compOff },
    { "heads Single to Triple", Control::heads, single, triple },
    { "heads Triple to Single", Control::heads, triple, single },
    { "heads Single to Quad", Control::heads, single, quad },
    { "heads Quad to Dual", Control::heads, quad, dual },
};

/** The other settings while a control changes: the defaults, or echoes alone with feedback, four
    heads and full wow. */
struct HeldSettings
{
    const char* name;
    double mix, feedback, wowDepth;
    int heads;
};

const HeldSettings heldSettings[] = { { "defaults", 0.35, 0.35, 0.25, 0 },
                                      { "mix 100 %, feedback 90 %, Quad, full wow", 1.0, 0.9, 1.0, 5 } };

float largestStepOf (const std::vector<float>& x, int from, int to)
{
    float largest = 0.0f;
    for (int i = std::max (from, 1); i < std::min (to, static_cast<int> (x.size())); ++i)
        largest = std::max (largest, std::abs (x[static_cast<std::size_t> (i)] - x[static_cast<std::size_t> (i - 1)]));
    return largest;
}

/** The tone through a core, chunk by chunk, with `changeAt` altering the core before the chunk
    that starts at glideChangeAt and every one after it (k: chunks since the change). */
template <typename ChangeAt>
std::vector<std::vector<float>> playTone (EchoCore& core, int channels, ChangeAt changeAt)
{
    std::vector<std::vector<float>> out (static_cast<std::size_t> (channels), std::vector<float> (glideTotal));
    for (int offset = 0; offset < glideTotal; offset += glideChunk)
    {
        if (offset >= glideChangeAt)
            changeAt (core, (offset - glideChangeAt) / glideChunk);
        core.updateTargets();

        const int n = std::min (glideChunk, glideTotal - offset);
        float* pointers[2] {};
        for (int c = 0; c < channels; ++c)
        {
            auto& channel = out[static_cast<std::size_t> (c)];
            for (int i = 0; i < n; ++i)
                channel[static_cast<std::size_t> (offset + i)] = static_cast<float> (
                    glideToneLevel * std::sin (6.283185307179586 * glideToneHz * (offset + i) / glideRate));
            pointers[c] = channel.data() + offset;
        }
        core.processOversampledBlock (pointers, channels, n);
    }
    return out;
}

void prepareAtTargets (EchoCore& core, int channels)
{
    core.prepare (glideBaseRate, channels);
    core.setOversampling (glideFactor);
    core.updateTargets();
    core.reset();
}

TEST (EchoCoreControlChange, EveryControlThatWouldStepGlidesInstead)
{
    for (const auto& held : heldSettings)
        for (const auto& change : controlChanges)
        {
            EchoCore core;
            core.mixParam = held.mix;
            core.feedbackParam = held.feedback;
            core.wowDepthParam = held.wowDepth;
            core.headPattern = held.heads;
            setControl (core, change.control, change.from);
            prepareAtTargets (core, 2);
            const auto out = playTone (core, 2, [&change] (EchoCore& c, int) { setControl (c, change.control, change.to); });

            float around = 0.0f, steady = 0.0f;
            for (const auto& channel : out)
            {
                around = std::max (around, largestStepOf (channel, glideChangeAt - 64, glideChangeAt + samplesOf (50)));
                steady = std::max ({ steady, largestStepOf (channel, glideChangeAt - samplesOf (160), glideChangeAt),
                                     largestStepOf (channel, glideChangeAt + samplesOf (60), glideChangeAt + samplesOf (250)) });
            }
            ASSERT_GT (steady, 0.0f);
            EXPECT_LE (around / steady, maxClickRatio) << change.name << ", " << held.name;
        }
}

// A head pattern asked while the last one still fades in waits for that fade to end, then fades
// in as well: a new pattern every chunk (10 ms) never steps either.
TEST (EchoCoreControlChange, HeadPatternsAskedInQuickSuccessionFadeInTurn)
{
    EchoCore core;
    prepareAtTargets (core, 1);
    const int patterns[] = { 5, 1, 2 }; // "Quad", "Dual", "Triple"
    const auto out = playTone (core, 1, [&patterns] (EchoCore& c, int k) { c.headPattern = patterns[k % 3]; });

    const float steady = largestStepOf (out[0], glideChangeAt - samplesOf (160), glideChangeAt);
    EXPECT_LE (largestStepOf (out[0], glideChangeAt, glideTotal), maxClickRatio * steady);
}

} // namespace
} // namespace vantorel::echo
