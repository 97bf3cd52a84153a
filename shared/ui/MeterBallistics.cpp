/*
 * Turns what the audio thread left in a MeterFeed into meter motion and labels. drainMeterFeed
 * empties the feed once per timer tick into a MeterReading. Its RMS values drive
 * MeterChannel::update and its gain reduction drives GainReductionBallistics::update, and each of
 * those keeps state across ticks. levelToVu maps the smoothed level to VU, needleAngle maps VU to
 * the needle's angle, and vuReadout and vuMarkText make the texts.
 */
#include "MeterBallistics.h"

#include "ValueFormats.h"

#include <cmath>

namespace vantorel
{
namespace
{
constexpr float zeroVuDbfs = -18.0f;
constexpr float smallestLevel = 1e-6f;
constexpr float lowestDb = -120.0f;
constexpr float fullScaleGain = 1.4125375f; // +3 VU
constexpr float scaleSpan = 2.0f * fullScaleAngle;
constexpr float readoutFloorVu = -21.5f;
constexpr float readoutPlusFromVu = 0.05f;

// Root of the mean square over both channels' samples; a side with no samples repeats its last
// RMS. A non-finite result is still returned, so the channel clears its stages, but it is
// remembered as 0.
float rmsOf (float sumOfSquares, std::int64_t count, float& lastRms) noexcept
{
    if (count < 1)
        return lastRms;

    const auto rms = sumOfSquares > 0.0f ? std::sqrt (sumOfSquares / (float) count) : 0.0f;
    lastRms = std::isfinite (rms) ? rms : 0.0f;
    return rms;
}

// The larger of the two channel peaks; each slot is read and reset in one exchange, so no peak
// raised in between is lost.
float drainPeak (std::atomic<float> (&peaks)[2]) noexcept
{
    return juce::jmax (peaks[0].exchange (0.0f), peaks[1].exchange (0.0f));
}

float drainSum (std::atomic<float> (&sums)[2]) noexcept
{
    return sums[0].exchange (0.0f) + sums[1].exchange (0.0f);
}

std::int64_t drainCount (std::atomic<int> (&counts)[2]) noexcept
{
    return (std::int64_t) counts[0].exchange (0) + (std::int64_t) counts[1].exchange (0);
}
} // namespace

const std::array<VuMark, 12> vuMarks { { { -20.0f, true },
                                         { -15.0f, false },
                                         { -10.0f, true },
                                         { -7.0f, true },
                                         { -5.0f, true },
                                         { -3.0f, true },
                                         { -2.0f, false },
                                         { -1.0f, true },
                                         { 0.0f, true },
                                         { 1.0f, false },
                                         { 2.0f, false },
                                         { 3.0f, true } } };

void MeterChannel::update (float rmsReading, float peak) noexcept
{
    if (! std::isfinite (rmsReading) || ! std::isfinite (rms) || ! std::isfinite (level))
    {
        rms = 0.0f;
        level = 0.0f;

        if (! std::isfinite (rmsReading))
            rmsReading = 0.0f;
    }

    rms += (rmsReading - rms) * meterSmoothing;
    level += (rms - level) * meterSmoothing;

    // A peak at or above 1.0 relights the lamp for clipHoldTicks; otherwise the lamp goes dark
    // when the count reaches zero.
    if (peak >= 1.0f)
    {
        clip = true;
        clipTicks = clipHoldTicks;
    }
    else if (clipTicks > 0)
    {
        if (--clipTicks == 0)
            clip = false;
    }
}

void GainReductionBallistics::update (float g) noexcept
{
    if (! std::isfinite (g))
        g = 0.0f;

    // Rising gain reduction closes half the gap per tick, while falling gain reduction closes the
    // smaller meterSmoothing fraction.
    grLevel += (g - grLevel) * (g > grLevel ? risingSmoothing : meterSmoothing);

    if (grLevel >= grHold)
    {
        grHold = grLevel;
        grHoldTicks = holdTicks;
    }
    else if (grHoldTicks > 0)
    {
        --grHoldTicks;
    }
    else
    {
        // After holdTicks without a new maximum, the hold falls 0.4 dB per tick, floored at 0: a 6
        // dB hold reaches 0 in 15 ticks.
        grHold = grHold - fallPerTickDb > 0.0f ? grHold - fallPerTickDb : 0.0f;
    }
}

MeterReading drainMeterFeed (MeterFeed& feed) noexcept
{
    MeterReading reading;
    reading.inPeak = drainPeak (feed.inPeak);
    reading.outPeak = drainPeak (feed.outPeak);

    const auto inSum = drainSum (feed.inSumSq);
    reading.inRms = rmsOf (inSum, drainCount (feed.inCount), feed.lastInRms);
    const auto outSum = drainSum (feed.outSumSq);
    reading.outRms = rmsOf (outSum, drainCount (feed.outCount), feed.lastOutRms);

    reading.gainReduction = feed.gainReduction.load();
    return reading;
}

void discardStaleMeterFeed (MeterFeed& feed) noexcept
{
    drainMeterFeed (feed);
    feed.lastInRms = 0.0f;
    feed.lastOutRms = 0.0f;
}

// Gain is taken relative to +3 VU: +3 VU gives f 1 and the angle 0.58, while 0 VU gives f about
// 0.708 and about 0.241 rad.
float needleAngle (float vu) noexcept
{
    const auto f = std::pow (10.0f, vu / 20.0f) / fullScaleGain;
    return f <= 1.0f ? scaleSpan * f - fullScaleAngle : fullScaleAngle;
}

float levelToVu (float level) noexcept
{
    // The negated comparison also sends NaN to silence.
    if (! (level > smallestLevel))
        return silenceVu;

    const auto db = 20.0f * std::log10 (level);
    // Full-scale level 1.0 is 0 dBFS and so reads +18 VU.
    return db > lowestDb ? db - zeroVuDbfs : silenceVu;
}

juce::String vuReadout (float vu)
{
    if (! (vu > readoutFloorVu))
        return {};

    return (vu > readoutPlusFromVu ? "+" : "") + oneDecimalText ((double) vu) + " VU";
}

juce::String vuMarkText (float vu)
{
    const auto n = (int) vu;
    return n > 0 ? "+" + juce::String (n) : juce::String (n);
}

} // namespace vantorel
