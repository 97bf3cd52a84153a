#pragma once

#include "EchoTables.h"
#include "EchoTransport.h"
#include "TapeStretches.h"

#include "shared/dsp/AdaaSaturator.h"
#include "shared/processor/ChoiceRows.h"

#include <array>
#include <vector>

namespace vantorel::echo
{

/** One channel's feedback-path filter and curve state. The curve rests at its bias, so silence
    leaves it exactly where it sits and the first sample does not click. */
struct EchoChannelState
{
    double hpIn = 0.0;  ///< previous input of the feedback high-pass
    double hpOut = 0.0; ///< high-pass output
    dsp::AdaaSaturator saturator; ///< the curve with its previous input
    double satOut = 0.0; ///< previous shaped value before the DC blocker
    double dcOut = 0.0; ///< DC blocker output
    double lpOut = 0.0; ///< low-pass output: what the delay line records before compression
};

/** The tape echo's signal path at the oversampled rate: one circular delay line per channel read
    by a main head (feedback) and up to four playback heads (output), wow and drift modulation, a
    saturating feedback path with antiderivative anti-aliasing, tape compression and ducking.

    Its own transport (the base) moves the heads; playBack() plays the tape with another one
    without recording, which is how a factor being left fades out after a change.

    The parameters are taken once per chunk (updateTargets); every value they set that would
    step the output (the wow depth's scale from the tape speed, the drive's curve and output
    scale, the compression's exponent, floor and make-up, the head pattern) glides to it per
    sample over a few milliseconds (shared/dsp/Glide.h), a new head pattern as a crossfade.
    While nothing glides and the tape records at one rate the plain loop runs, bit for bit
    what it was.

    Plain C++, no JUCE. `prepare` allocates (host thread); everything else runs on the audio
    thread and allocates nothing. The oversampling around it belongs to the caller. */
struct EchoCore : EchoTransport
{
    static constexpr double minDelaySec = 0.005;
    static constexpr double maxDelaySec = 5.0;
    static constexpr int highestFactor = 16;
    static constexpr int interpolationGuardSamples = 4;
    static constexpr double recordLimit = 4.0;

    // Parameters as read once per chunk (see setParameters).
    double timeSeconds = 0.35;
    double feedbackParam = 0.35;
    double mixParam = 0.35;
    double drive = 0.35;
    CharacterMode family = characterModes::balanced;
    double ips = 15.0;
    double wowDepthParam = 0.25;
    double wowRate = 0.7;
    double compAmount = 0.0;
    double compTime = 0.0;
    double tone = 0.0;
    int headPattern = 0;
    double duckParam = 0.0;

    double sampleRate = 0.0;
    int factorClass = 8;
    int numChannels = 0;
    int delayLength = 0;

    double feedbackNow = 0.35, feedbackTarget = 0.35;
    double mixTarget = 0.35;

    std::vector<std::vector<float>> delayLines;
    // The tape's recent rate changes while a head still reads before the last one; empty once
    // every head reads only what the current class recorded.
    TapeStretches stretches;
    std::vector<EchoChannelState> channelStates;

    double driveGain = 1.0;
    double driveBias = 1.6;
    double satOffset = 0.0;
    double satScale = 1.0;
    double outScale = 1.0;
    double lowpassCoeff = 1.0;
    double highpassPole = 0.0;

    double depthScale = 1.0;
    double wowDepthTarget = 0.0;
    double duckTarget = 0.0;

    bool compEnabled = false;
    double compExponent = 0.0;
    double compFloor = 1.0;
    double compMakeup = 1.0;
    // The record path's glides of the compression (those of the heads are the transport's).
    dsp::Glide compExponentGlide; ///< 0 compresses nothing, so turning it on or off glides too
    dsp::Glide compFloorGlide;
    double compFastEnv = 0.0, compSlowEnv = 0.0;
    double compFastAttack = 0.0, compFastRelease = 0.0, compSlowAttack = 0.0, compSlowRelease = 0.0;

    std::array<double, maxHeads> headRatios { 1.0, 0.0, 0.0, 0.0 };
    int headCount = 1;
    double headGain = 1.0;

    /** Delay-line length for a base rate: five seconds at the highest factor plus the
        interpolation's guard samples. */
    static int delayLengthFor (double baseRate) noexcept;

    /** Allocates the delay lines and channel states for 1 or 2 channels and sets the factor
        class 8. Host thread; throws std::bad_alloc when the memory cannot be had. */
    void prepare (double baseRate, int channels);

    /** Selects the factor class (4, 8 or 16) and every rate-dependent value; the delay snaps to
        the asked time at the new rate. Keeps the delay lines and all signal state. */
    void setOversampling (int factor) noexcept;

    /** The asked echo time in seconds; a value that is not finite is ignored. */
    void setEchoTime (double seconds) noexcept;

    /** Targets, modulation rates, depth scale, tone and compression terms and the head pattern
        from the parameter fields above, once per chunk; the values that step glide to them. */
    void updateTargets() noexcept;

    /** Saturation terms and the feedback path's filters from drive, family, ips and tone. */
    void updateToneFilters() noexcept;

    /** Tape-compression terms from compAmount and compTime. */
    void updateTapeCompression() noexcept;

    /** Clears the delay lines and all signal state; smoothed values jump to their targets.
        Keeps parameters, coefficients and the random generator. */
    void reset() noexcept;

    /** True while the record path (filters, curve) and the ducking and compression envelopes
        are finite. The tape itself never holds more than recordLimit. */
    bool runningStateIsFinite() const noexcept;

    /** Starts the record path and the ducking and compression envelopes afresh; the tape, the
        transport's position, modulation and smoothing, and the parameters stay. */
    void clearRunningState() noexcept;

    /** Feedback, mix, wow depth, ducking, the delay and every glide jump to their targets, for
        the first chunk after preparing: it must not sweep from the defaults to the session's
        values. */
    void snapToTargets() noexcept;

    /** Re-times what was recorded from tape position `start` up to the write position (at the
        current factor class) to the class `factor`, as if recorded at that rate, and moves the
        write position to its end. For a short stretch the heads have not played yet: the one
        recorded since the last change of class, which then counts as recorded at `factor`. */
    void retimeRecordingSince (int start, int factor) noexcept;

    /** Notes that from the write position on the tape is recorded at the factor class about to
        be set (4, 8 or 16), so that every head reads what lies before at the rate it was
        recorded: the echoes keep their time and pitch across the change. Call before
        setOversampling. */
    void beginTapeStretch (int factor) noexcept;

    /** Processes numChannels (1 or 2, at most the prepared count) oversampled channels of
        numSamples samples in place. */
    void processOversampledBlock (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Plays the tape with another transport and records nothing: the heads, ducking and mix of
        processOversampledBlock at that transport's rate, with its own modulation and smoothing,
        leaving the core untouched. The heads read only what lies before `tapeEnd` (the write
        position when that transport stopped recording, where the newest stretch of the tape
        begins): what the core records from there on is at another rate, so near its end the
        playback holds the last recorded samples. What lies before older changes it reads at
        the rate it was recorded, as the core's heads do. */
    void playBack (float* const* channels,
                   int numChannels,
                   int numSamples,
                   EchoTransport& transport,
                   int tapeEnd) noexcept;

    /** 4-point Catmull-Rom read of a circular buffer at a position in [0, 2 len). */
    static float readCubic (const float* buffer, int length, double position) noexcept
    {
        const auto whole = static_cast<int> (position);
        const double frac = position - whole;

        // position lies in [0, 2 length): one conditional wrap in place of a modulo.
        int i1 = whole;
        if (i1 >= length)
            i1 -= length;
        const int i0 = i1 == 0 ? length - 1 : i1 - 1;
        int i2 = i1 + 1;
        if (i2 >= length)
            i2 -= length;
        int i3 = i2 + 1;
        if (i3 >= length)
            i3 -= length;

        const double y0 = buffer[i0], y1 = buffer[i1], y2 = buffer[i2], y3 = buffer[i3];
        return static_cast<float> (
            y1 + frac * (0.5 * (y2 - y0) + frac * ((y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3) + frac * (0.5 * (y3 - y0) + 1.5 * (y1 - y2)))));
    }

private:
    void endPassedStretches() noexcept;
    // Apart from the plain recording loop, which stays as it compiles alone.
    [[gnu::noinline]] void recordWhileChanging (float* const* channels, int numChannels, int numSamples) noexcept;

    /** Aims a transport's glides at this chunk's values; a new head pattern starts to fade in
        once the last one has. True while any of them moves. */
    bool aimGlides (EchoTransport& transport) noexcept;
    /** The same for the record path's glides. */
    bool aimRecordGlides() noexcept;
    void settleGlides() noexcept;
    void setGlideTimes (double rate) noexcept;

    /** The loop, recording or playing back. `changing`: while a control glides or the tape is
        read across a rate change (every head then asks `stretches` where it reads, as the
        newest stretch `newestStretch` sees the tape); the plain loop does neither. */
    template <bool records, bool changing = false>
    void run (float* const* channels,
              int numChannels,
              int numSamples,
              EchoTransport& transport,
              int tapeEnd,
              int newestStretch = 0) noexcept;

    void clearChannelState (EchoChannelState& state) const noexcept;
    double clampedDelayTarget() const noexcept;
};

} // namespace vantorel::echo
