#pragma once

#include "MeterFeed.h"

#include <juce_core/juce_core.h>

#include <array>

namespace vantorel
{

/** Per-tick smoothing of the meters; the meter's timer ticks every meterTickMs. */
constexpr int meterTickMs = 16;
/** Per-tick one-pole coefficient of the RMS stages and the falling gain reduction. */
constexpr float meterSmoothing = 0.44856876f;
/** Ticks a clip lamp stays lit after the last clipping sample (1.44 s). */
constexpr int clipHoldTicks = 90;

/** VU ballistics of one meter: two cascaded one-pole stages and the clip lamp. */
struct MeterChannel
{
    float rms = 0.0f;   ///< first smoothing stage
    float level = 0.0f; ///< second stage, shown by the needle
    bool clip = false;
    int clipTicks = 0;

    /** One tick with the drained RMS and peak. A non-finite RMS (a huge sample squared in
        float) reads as silence and clears the stages, so one bad chunk cannot leave the
        meter stuck at NaN. */
    void update (float rmsReading, float peak) noexcept;
};

/** The smoothed and held gain reduction in dB (the Compressor's meter). */
struct GainReductionBallistics
{
    static constexpr float risingSmoothing = 0.5f;
    static constexpr int holdTicks = 40;
    static constexpr float fallPerTickDb = 0.4f;

    float grLevel = 0.0f;
    float grHold = 0.0f;
    int grHoldTicks = 0;

    /** One tick with the current gain reduction; a non-finite value reads as 0. */
    void update (float gainReductionDb) noexcept;
};

/** What one drain of the feed gives the meters. */
struct MeterReading
{
    float inRms = 0.0f, outRms = 0.0f;
    float inPeak = 0.0f, outPeak = 0.0f;
    float gainReduction = 0.0f;
};

/** Empties the feed's peaks, sums and counts (message thread). A side without samples since
    the last drain keeps its last RMS; a non-finite RMS is not kept. */
MeterReading drainMeterFeed (MeterFeed& feed) noexcept;

/** Drains and throws away what piled up in the feed while no meter showed it, and forgets
    the last RMS values, so a new meter starts from silence. */
void discardStaleMeterFeed (MeterFeed& feed) noexcept;

/** One row of the VU scale. */
struct VuMark
{
    float vu;
    bool major;
};

extern const std::array<VuMark, 12> vuMarks;

/** The lowest VU value the needle shows; below it the needle rests there. */
constexpr float needleRestVu = -22.0f;
/** The needle's angle at full scale (+3 VU and above), radians right of vertical. */
constexpr float fullScaleAngle = 0.58f;
/** VU value shown for silence. */
constexpr float silenceVu = -102.0f;

/** Angle of a VU value on the scale, radians from the vertical, positive to the right. */
float needleAngle (float vu) noexcept;

/** The VU value of an RMS level: 0 VU is -18 dBFS RMS; silence gives silenceVu. */
float levelToVu (float level) noexcept;

/** The readout under the needle ("+0.1 VU"), or empty when the level is below the scale. */
juce::String vuReadout (float vu);

/** The number printed at a major scale mark ("-20", "0", "+3"). */
juce::String vuMarkText (float vu);

} // namespace vantorel
