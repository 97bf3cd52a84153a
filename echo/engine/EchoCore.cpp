/*
 * Runs the tape echo's oversampled signal path. Each channel has a circular delay line, the tape.
 * Every sample it records the dry input plus the main head's read times feedback, passed through a
 * highpass, a biased saturation curve, a DC blocker, a lowpass and an optional compressor. Heads
 * read the tape by cubic interpolation, at delays moved by two sines and a held random drift.
 * prepare allocates the lines, setOversampling re-derives the per-sample coefficients for a factor
 * class, and updateTargets turns the parameter fields into clamped targets once per chunk. run is
 * a template on whether it records and whether controls or tape rates are changing, so the steady
 * case skips glides and stretch lookups.
 */
#include "EchoCore.h"

#include "shared/dsp/SaturationTable.h"

#include <algorithm>
#include <cmath>

namespace vantorel::echo
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Time constants of the per-sample smoothing, in seconds.
constexpr double delayGlideSec = 0.09;
// Feedback, mix, wow depth and ducking amount all follow their targets with this one-pole time.
constexpr double smoothingSec = 0.02;
constexpr double driftSmoothingSec = 0.25;
// A new random drift target is drawn each 0.4 s: 153600 samples at 48 kHz and 8x (384000 Hz).
constexpr double driftHoldSec = 0.4;
// The duck envelope rises with the attack time while the peak is above it, and falls with the
// release time otherwise.
constexpr double duckAttackSec = 0.005;
constexpr double duckReleaseSec = 0.15;
// Controls taken per chunk glide to their values over a few milliseconds; the wow depth's scale
// as slowly as the wow depth itself, since it moves the heads (a quick move bends the pitch).
constexpr double controlGlideSec = 0.005;
constexpr double depthScaleGlideSec = smoothingSec;

// Saturation: the curve sits at its bias for silence; offset and scale take that point to 0
// with unit slope, so small signals pass the curve unchanged.
constexpr double curveBias = 1.6;
// Subtracting the curve's value at the bias makes silence record as 0.
constexpr double curveAtBias = 1.3279539384351335;
constexpr double curveSlopeAtBias = 0.51780170269633;
// Drive d sets the gain into the curve to 1 + 14 d², which is 1, 4.5 and 15 for d = 0, 0.5 and 1.
// It sets the heads' output scale to 1 + 1.6 d, which is 2.6 at full drive.
constexpr double driveGainRange = 14.0;
constexpr double outScalePerDrive = 1.6;
constexpr double dcBlockerPole = 0.9995;

// Feedback-path tone.
constexpr double referenceIps = 7.5;
constexpr double slowestIps = 1.0;
constexpr double fastestIps = 60.0;
// The tone corners scale by sqrt (ips / 7.5), held at the ends of 1 to 60 ips; 15 ips gives 1.414.
constexpr double speedFactorBelowSlowest = 0.3651483716701107; // sqrt (1 / 7.5)
constexpr double speedFactorAboveFastest = 2.8284271247461903; // sqrt (8)
constexpr double vintageCornerHz = 3200.0;
constexpr double balancedCornerHz = 4800.0;
constexpr double modernCornerHz = 6500.0;
// Tone t moves the lowpass by 1.5 octaves per unit, so t = 1 takes the balanced 4800 Hz to about
// 13576 Hz. Full drive darkens it to 0.45 of that.
constexpr double lowpassOctavesPerTone = 1.5;
constexpr double lowpassDriveDarkening = 0.55;
constexpr double highpassBaseHz = 100.0;
constexpr double highpassDriveLift = 0.8;
// Both corners are capped at 0.45 of the oversampled rate, below its Nyquist: 14400 Hz at 8 kHz
// and 4x.
constexpr double maxCornerOfRate = 0.45;

// Tape compression.
constexpr double compOnAbove = 1e-4;
// Amount a gives the exponent 1 - 1 / (7a + 1), which is 0.875 at a = 1. The floor is -(6 + 18a)
// dB, so -24 dB (about 0.063) at a = 1. The makeup is +6a dB, about 1.995 at a = 1.
constexpr double compExponentSpan = 7.0;
constexpr double compFloorBaseDb = 6.0;
constexpr double compFloorSpanDb = 18.0;
constexpr double compMakeupSpanDb = 6.0;
constexpr double compFastAttackSec = 0.01;
constexpr double compFastReleaseSec = 0.08;
constexpr double compSlowAttackBaseSec = 0.05, compSlowAttackSpanSec = 0.2;
constexpr double compSlowReleaseBaseSec = 0.15, compSlowReleaseSpanSec = 0.95;
constexpr double compEnvelopeFloor = 1e-9;

// Modulation.
constexpr double wowDepth1Ms = 3.5;
constexpr double wowDepth2Ms = 0.9;
constexpr double driftDepthMs = 1.6;
// Modulation moves a head by at most 0.9 of the delay, so it never reaches the write position
// through modulation alone.
constexpr double maxModulationOfDelay = 0.9;
constexpr double channel1PhaseOffset1 = 1.7;
constexpr double channel1PhaseOffset2 = 2.21;
// The second sine runs at nine times the wow rate.
constexpr double secondSineRatio = 9.0;
constexpr double slowestWowHz = 0.05;
constexpr double fastestWowHz = 20.0;
// Wow depth scales by sqrt (7.5 / ips), held at the ends of 1 to 60 ips, so slower tape wavers
// more: 15 ips gives 0.707.
constexpr double depthScaleBelowSlowest = 2.7386127875258306; // sqrt (7.5)
constexpr double depthScaleAboveFastest = 0.3535533905932738; // sqrt (0.125)
// A 32-bit draw times 2^-31 lies in [0, 2); the subtraction below makes the drift target lie in
// [-1, 1).
constexpr float driftScale = 4.656612873077393e-10f;          // 2^-31

// The ducking factor is 1 - tanh (3 × envelope) × amount. An envelope of 0.5 with full ducking
// gives 1 - 0.905 = 0.095.
constexpr double duckingSteepness = 3.0;
// Feedback may exceed 1; each recorded sample is still clamped to recordLimit.
constexpr double maxFeedback = 1.2;

// A cubic read at a position touches the samples up to two past it: a head that stays this far
// behind the tape's end reads only what was recorded before it.
constexpr double cubicReachSamples = 3.0;

// The oversampling factor class (4, 8 or 16) that runs a factor.
int factorClassOf (int factor) noexcept
{
    // 2 → 4, 8 → 8, 12 → 8, 32 → 16.
    return factor >= 16 ? 16 : (factor < 8 ? 4 : 8);
}

double oneMinusExp (double seconds, double rate) noexcept
{
    // The one-pole coefficient for a time constant: 0.02 s at 384000 Hz gives 1 - exp (-1 / 7680),
    // about 1.3e-4.
    return 1.0 - std::exp (-1.0 / (seconds * rate));
}

double poleFor (double seconds, double rate) noexcept
{
    return std::exp (-1.0 / (seconds * rate));
}

double clampDelaySeconds (double seconds) noexcept
{
    // NaN cannot reach here (setEchoTime refuses it), but hold it at the shortest delay anyway.
    if (! (seconds >= EchoCore::minDelaySec))
        return EchoCore::minDelaySec;

    // The upper bound keeps the delay within the lines sized by delayLengthFor.
    return std::min (seconds, EchoCore::maxDelaySec);
}

/** What the record drive sets: the gain into the curve, the scale that brings small signals back
    to unit gain, and the heads' output scale. */
struct DriveTerms
{
    double gain, satScale, outScale;
};

DriveTerms driveTermsFor (double d) noexcept
{
    // satScale divides out both the drive gain and the curve's slope at the bias, so a small
    // signal leaves the curve at unit gain at any drive.
    const double u = 1.0 + driveGainRange * d * d;
    return { u, 1.0 / (curveSlopeAtBias * u), 1.0 + outScalePerDrive * d };
}

std::uint32_t xorshift32 (std::uint32_t q) noexcept
{
    q ^= q << 13;
    q ^= q >> 17;
    q ^= q << 5;
    return q;
}
} // namespace

int EchoCore::delayLengthFor (double baseRate) noexcept
{
    // Sized for the longest delay at the highest factor, plus a guard for the interpolation. A
    // change of factor therefore fits in the same lines.
    return static_cast<int> (std::ceil (baseRate * maxDelaySec * highestFactor)) + interpolationGuardSamples;
}

void EchoCore::prepare (double baseRate, int channels)
{
    // The curve's table is built here on the host's thread rather than at the first sample.
    (void) dsp::saturationTable();

    sampleRate = baseRate;
    numChannels = std::clamp (channels, 1, 2);
    delayLength = delayLengthFor (baseRate);

    // The only allocation: every channel's tape starts silent.
    delayLines.assign (static_cast<std::size_t> (numChannels), std::vector<float> (static_cast<std::size_t> (delayLength), 0.0f));
    channelStates.assign (static_cast<std::size_t> (numChannels), EchoChannelState {});
    for (auto& state : channelStates)
        clearChannelState (state);

    writeIndex = 0;
    stretches.clear();
    driftCountdown = 1;
    // Feedback and mix start at whatever their fields hold, with no glide.
    feedbackNow = feedbackTarget = feedbackParam;
    mixNow = mixTarget = mixParam;

    factorClass = 0; // forces setOversampling to take the class below
    // The core starts in the 8 class; the engine then sets its oversamplers to this class.
    setOversampling (8);
    // Set after the class is known, because the delay is counted in oversampled samples.
    delaySamples = clampedDelayTarget();
    updateTargets();
    settleGlides();
}

void EchoCore::setOversampling (int factor) noexcept
{
    factorClass = factorClassOf (factor);
    const double r = sampleRate * factorClass;
    oversampledRate = r;

    delayGlide = oneMinusExp (delayGlideSec, r);
    smoothCoeff = oneMinusExp (smoothingSec, r);
    driftCoeff = oneMinusExp (driftSmoothingSec, r);
    duckAttack = oneMinusExp (duckAttackSec, r);
    duckRelease = oneMinusExp (duckReleaseSec, r);
    // driftHold is at least one sample, so the countdown always restarts at a positive count.
    driftHold = std::max (1, static_cast<int> (driftHoldSec * r));
    setGlideTimes (r);

    // The delay lines hold samples of the old rate; the delay itself snaps rather than glides.
    delaySamples = clampedDelayTarget();

    // The filter and compressor coefficients depend on the oversampled rate, so they are derived
    // again.
    updateToneFilters();
    updateTapeCompression();
}

void EchoCore::setEchoTime (double seconds) noexcept
{
    // A non-finite time is ignored, and the previous time stays.
    if (std::isfinite (seconds))
        timeSeconds = seconds;
}

void EchoCore::updateTargets() noexcept
{
    feedbackTarget = std::clamp (feedbackParam, 0.0, maxFeedback);
    mixTarget = std::clamp (mixParam, 0.0, 1.0);
    wowDepthTarget = std::clamp (wowDepthParam, 0.0, 1.0);
    duckTarget = std::clamp (duckParam, 0.0, 1.0);

    // The wow rate is clamped to 0.05 to 20 Hz, then turned into radians per oversampled sample:
    // 0.7 Hz at 384000 Hz gives about 1.145e-5.
    double f1 = wowRate;
    if (wowRate < slowestWowHz)
        f1 = slowestWowHz;
    else if (wowRate > fastestWowHz)
        f1 = fastestWowHz;
    lfoStep1 = twoPi * f1 / oversampledRate;
    lfoStep2 = twoPi * (secondSineRatio * f1) / oversampledRate;

    if (ips < slowestIps)
        depthScale = depthScaleBelowSlowest;
    else if (ips > fastestIps)
        depthScale = depthScaleAboveFastest;
    else
        depthScale = std::sqrt (referenceIps / ips);

    // Drive, tone, family, tape speed and compression fields may change between chunks, so their
    // terms are derived again here.
    updateToneFilters();
    updateTapeCompression();

    // The pattern's ratios, head count and gain are taken whole; a change of pattern crossfades in
    // run.
    const auto& pattern = headPatternFor (headPattern);
    headRatios = pattern.ratios;
    headCount = pattern.count;
    headGain = pattern.gain;
}

void EchoCore::updateToneFilters() noexcept
{
    const double r = oversampledRate;
    const double d = std::clamp (drive, 0.0, 1.0);
    const auto terms = driveTermsFor (d);
    driveGain = terms.gain;
    driveBias = curveBias;
    satOffset = curveAtBias;
    satScale = terms.satScale;
    outScale = terms.outScale;

    double v;
    if (ips < slowestIps)
        v = speedFactorBelowSlowest;
    else if (ips > fastestIps)
        v = speedFactorAboveFastest;
    else
        v = std::sqrt (ips / referenceIps);

    const double t = std::clamp (tone, -1.0, 1.0);
    // Any family other than vintage or modern uses the balanced corner.
    double baseHz = balancedCornerHz;
    if (family == characterModes::vintage)
        baseHz = vintageCornerHz;
    else if (family == characterModes::modern)
        baseHz = modernCornerHz;

    const double lowpassHz = std::exp2 (lowpassOctavesPerTone * t) * baseHz * v * (1.0 - lowpassDriveDarkening * d);
    // The highpass is 100 Hz times 2^t, lifted by up to 80 % with drive: t = 0 at full drive gives
    // 180 Hz, and t = -1 with no drive gives 50 Hz.
    const double highpassHz = highpassBaseHz * std::exp2 (t) * (1.0 + highpassDriveLift * d);

    // Each corner f becomes 1 - exp (-2π f / r) for the lowpass and exp (-2π f / r) for the
    // highpass pole; a corner of zero or less takes the limit value.
    lowpassCoeff = lowpassHz <= 0.0 ? 1.0 : 1.0 - std::exp (-twoPi * std::min (maxCornerOfRate * r, lowpassHz) / r);
    highpassPole = highpassHz <= 0.0 ? 0.0 : std::exp (-twoPi * std::min (maxCornerOfRate * r, highpassHz) / r);
}

void EchoCore::updateTapeCompression() noexcept
{
    const double r = oversampledRate;
    const double a = std::clamp (compAmount, 0.0, 1.0);
    // Below 1e-4 the compressor is off and its envelopes are not run.
    compEnabled = a > compOnAbove;
    compExponent = 1.0 - 1.0 / (compExponentSpan * a + 1.0);
    compFloor = std::pow (10.0, -(compFloorBaseDb + compFloorSpanDb * a) / 20.0);
    compMakeup = std::pow (10.0, compMakeupSpanDb * a / 20.0);

    const double t = std::clamp (compTime, 0.0, 1.0);
    compFastAttack = poleFor (compFastAttackSec, r);
    compFastRelease = poleFor (compFastReleaseSec, r);
    // Compression time t stretches the slow attack from 0.05 to 0.25 s and the slow release from
    // 0.15 to 1.1 s; the fast pair stays fixed.
    compSlowAttack = poleFor (compSlowAttackSpanSec * t + compSlowAttackBaseSec, r);
    compSlowRelease = poleFor (compSlowReleaseSpanSec * t + compSlowReleaseBaseSec, r);
}

// Silences the tape, returns the write position and stretches to their start, snaps the controls
// and restarts the sines at phase 0.
void EchoCore::reset() noexcept
{
    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0f);
    clearRunningState();
    writeIndex = 0;
    stretches.clear();

    snapToTargets();

    lfoPhase1 = lfoPhase2 = 0.0;
    driftNow = driftTarget = 0.0;
    // The drift starts at 0 and draws its first target after a full hold.
    driftCountdown = driftHold;
}

bool EchoCore::runningStateIsFinite() const noexcept
{
    // One non-finite term makes the whole sum non-finite, so one check covers every state.
    double sum = duckEnvelope + compFastEnv + compSlowEnv;
    for (const auto& state : channelStates)
        sum += state.hpIn + state.hpOut + state.saturator.getPrevious() + state.satOut + state.dcOut
             + state.lpOut;

    return std::isfinite (sum);
}

// The tape, the write position and the stretches are left as they are, so the recording survives.
void EchoCore::clearRunningState() noexcept
{
    for (auto& state : channelStates)
        clearChannelState (state);

    duckEnvelope = 0.0;
    compFastEnv = compSlowEnv = 0.0;
}

void EchoCore::snapToTargets() noexcept
{
    feedbackNow = feedbackTarget;
    mixNow = mixTarget;
    wowDepthNow = wowDepthTarget;
    duckNow = duckTarget;
    delaySamples = clampedDelayTarget();
    settleGlides();
}

void EchoCore::settleGlides() noexcept
{
    depthScaleGlide.settle (depthScale);
    driveGlide.settle (std::clamp (drive, 0.0, 1.0));
    makeupGlide.settle (compMakeup);
    // Setting both pattern fields to the current row means no head fade is pending.
    headsFrom = headsTo = headPatternRowOf (headPattern);
    headFade.settle (1.0);
    compExponentGlide.settle (compExponent);
    compFloorGlide.settle (compFloor);
}

void EchoCore::setGlideTimes (double rate) noexcept
{
    // The depth scale glides over 20 ms, as slowly as the wow depth; the other controls glide over
    // 5 ms.
    depthScaleGlide.setTimeConstant (depthScaleGlideSec, rate);
    for (auto* glide : { &driveGlide, &makeupGlide, &headFade, &compExponentGlide, &compFloorGlide })
        glide->setTimeConstant (controlGlideSec, rate);
}

// Aims the glides of the given transport, which is the core itself or the copy that plays back. A
// new head pattern starts fading only when no fade runs, so a change asked during a fade waits
// until run ends that fade. The return value says whether anything still moves, and it chooses the
// changing form of run.
bool EchoCore::aimGlides (EchoTransport& t) noexcept
{
    t.depthScaleGlide.target = depthScale;
    t.driveGlide.target = std::clamp (drive, 0.0, 1.0);
    t.makeupGlide.target = compMakeup;

    const int pattern = headPatternRowOf (headPattern);
    if (t.headsFrom == t.headsTo && t.headsTo != pattern)
    {
        t.headsTo = pattern;
        t.headFade.settle (0.0);
        t.headFade.target = 1.0;
    }

    return t.depthScaleGlide.isGliding() || t.driveGlide.isGliding() || t.makeupGlide.isGliding()
           || t.headsFrom != t.headsTo;
}

// The compression shape glides belong to the recorder alone.
bool EchoCore::aimRecordGlides() noexcept
{
    compExponentGlide.target = compExponent;
    compFloorGlide.target = compFloor;
    return compExponentGlide.isGliding() || compFloorGlide.isGliding();
}

void EchoCore::clearChannelState (EchoChannelState& state) const noexcept
{
    state = EchoChannelState {};
    // The saturator rests at the bias, so the first sample after a clear meets no step.
    state.saturator.restAt (dsp::saturationTable(), curveBias);
}

double EchoCore::clampedDelayTarget() const noexcept
{
    // The delay counts oversampled samples: 0.35 s at 384000 Hz gives 134400.
    return clampDelaySeconds (timeSeconds) * oversampledRate;
}

void EchoCore::retimeRecordingSince (int start, int factor) noexcept
{
    const int L = delayLength;
    const int toClass = factorClassOf (factor);
    // The distance is counted across the wrap: start 100, write index 40 and L 1000 give 940.
    const int length = writeIndex >= start ? writeIndex - start : writeIndex + L - start;
    if (length <= 0 || toClass == factorClass || start < 0 || start >= L)
        return;

    // The classes are powers of two, so the stretch holds a whole number of samples at either.
    const int newLength = static_cast<int> (static_cast<long long> (length) * toClass / factorClass);
    const auto at = [start, L] (int i) { return static_cast<std::size_t> ((start + i) % L); };

    for (auto& line : delayLines)
    {
        if (toClass < factorClass)
        {
            // Every step-th sample, forward in place: a sample is read before it is written over.
            const int step = factorClass / toClass;
            // Each write at j reads from j × step, which is at or ahead of j, so no source is
            // overwritten before it is read.
            for (int j = 0; j < newLength; ++j)
                line[at (j)] = line[at (j * step)];
        }
        else
        {
            // Between the samples on a straight line, backward in place for the same reason.
            const int step = toClass / factorClass;
            // Each output j reads positions i and i + 1, both at or below j, and these are not yet
            // overwritten when going backward. The last source has no next sample, so it holds its
            // value.
            for (int j = newLength - 1; j >= 0; --j)
            {
                const int i = j / step;
                const float a = line[at (i)];
                const float b = i + 1 < length ? line[at (i + 1)] : a;
                line[at (j)] = a + static_cast<float> (j % step) / static_cast<float> (step) * (b - a);
            }
        }
    }

    // The write position moves to the end of the retimed recording, at the new length.
    writeIndex = (start + newLength) % L;
    stretches.retimeNewest (toClass);
}

void EchoCore::beginTapeStretch (int factor) noexcept
{
    // Marks the write position where the tape changes from the current class to the new one.
    stretches.begin (writeIndex, factorClass, factorClassOf (factor));
}

void EchoCore::endPassedStretches() noexcept
{
    // Once the newest stretch spans more than the longest head (the feedback head at the full
    // delay, wow included) can reach back, every head reads only what the current class recorded.
    const double M = std::max (delaySamples, clampedDelayTarget());
    // The reach adds the cubic read's span: with a delay of 1000 samples it is min (1900, L - 3) +
    // 3.
    const double reach = std::min ((1.0 + maxModulationOfDelay) * M, delayLength - 3.0) + cubicReachSamples;
    stretches.endOncePast (writeIndex, reach, delayLength);
}

void EchoCore::processOversampledBlock (float* const* x, int channelCount, int numSamples) noexcept
{
    // The core is its own transport. The plain recorder runs only when nothing glides and the tape
    // holds a single stretch.
    const bool gliding = aimGlides (*this);
    if (aimRecordGlides() || gliding || stretches.size() >= 2)
        recordWhileChanging (x, channelCount, numSamples);
    else
        run<true> (x, channelCount, numSamples, *this, writeIndex);
}

void EchoCore::recordWhileChanging (float* const* x, int channelCount, int numSamples) noexcept
{
    // Reads across every stretch up to the newest one, then drops the stretches that no head can
    // reach any more.
    run<true, true> (x, channelCount, numSamples, *this, writeIndex, stretches.size() - 1);
    endPassedStretches();
}

void EchoCore::playBack (float* const* x, int channelCount, int numSamples, EchoTransport& transport,
                         int tapeEnd) noexcept
{
    // The transport played the stretch before the newest one (which the core began at tapeEnd);
    // older changes it reads across as the core does.
    const int newest = stretches.size() - 2;
    if (aimGlides (transport) || newest >= 1)
        run<false, true> (x, channelCount, numSamples, transport, tapeEnd, newest);
    else
        run<false> (x, channelCount, numSamples, transport, tapeEnd);
}

template <bool records, bool changing>
void EchoCore::run (float* const* x, int channelCount, int numSamples, EchoTransport& transport,
                    int tapeEnd, [[maybe_unused]] int newestStretch) noexcept
{
    if (numSamples < 1)
        return;

    EchoTransport& t = transport;

    // No more channels than were prepared are processed.
    const int C = std::clamp (channelCount, 0, numChannels);
    const auto& table = dsp::saturationTable();
    const double r = t.oversampledRate;
    const int L = delayLength;
    // The target is counted at the transport's own rate, so the copy that plays back keeps its old
    // rate's delay.
    const double target = clampDelaySeconds (timeSeconds) * r;
    const double minD = minDelaySec * r;
    // Keeps a cubic read, which reaches up to two past its position, within the line.
    const double maxD = L - 3.0;
    // The wow depths in samples: 3.5 ms at 384000 Hz is 1344.
    const double m1 = wowDepth1Ms * r / 1000.0;
    const double m2 = wowDepth2Ms * r / 1000.0;
    const double m3 = driftDepthMs * r / 1000.0;
    const double phaseOffset1[2] = { 0.0, channel1PhaseOffset1 };
    const double phaseOffset2[2] = { 0.0, channel1PhaseOffset2 };
    // The last head of every pattern sits at the full delay: it is the main read.
    const int extraHeads = headCount - 1;

    // Where a head D samples behind the transport reads the tape.
    [[maybe_unused]] const bool acrossRateChange = newestStretch >= 1;
    // Without a rate change, the head sits D samples behind the transport's write position, with L
    // added so that the position stays positive.
    const auto readAt = [&] (double D) -> double
    {
        if constexpr (changing)
            if (acrossRateChange)
                return stretches.positionBefore (t.writeIndex, D, newestStretch, L);
        return t.writeIndex + L - D;
    };

    // Playing back, every head stays far enough behind the tape's end that a cubic read never
    // reaches past it.
    [[maybe_unused]] int playedSinceEnd = t.writeIndex - tapeEnd;
    // Example: tape end 1000 and write position 1010 give 10, so the shortest head delay is 13. It
    // grows by one each sample as playback moves past the end.
    if (playedSinceEnd < 0)
        playedSinceEnd += L;

    for (int n = 0; n < numSamples; ++n)
    {
        t.delaySamples += (target - t.delaySamples) * t.delayGlide;
        // Only the recorder uses feedback, so only it glides it.
        if constexpr (records)
            feedbackNow += (feedbackTarget - feedbackNow) * t.smoothCoeff;
        t.mixNow += (mixTarget - t.mixNow) * t.smoothCoeff;
        t.wowDepthNow += (wowDepthTarget - t.wowDepthNow) * t.smoothCoeff;

        t.lfoPhase1 += t.lfoStep1;
        if (t.lfoPhase1 >= twoPi)
            t.lfoPhase1 -= twoPi;
        t.lfoPhase2 += t.lfoStep2;
        if (t.lfoPhase2 >= twoPi)
            t.lfoPhase2 -= twoPi;

        if (--t.driftCountdown <= 0)
        {
            t.rngState = xorshift32 (t.rngState);
            t.driftCountdown = t.driftHold;
            t.driftTarget = static_cast<float> (t.rngState) * driftScale - 1.0f;
        }
        t.driftNow += (t.driftTarget - t.driftNow) * t.driftCoeff;

        t.duckNow += (duckTarget - t.duckNow) * t.smoothCoeff;

        double peak = 0.0;
        // The loudest channel's magnitude drives the one duck envelope that all channels share.
        for (int c = 0; c < C; ++c)
            peak = std::max (peak, static_cast<double> (std::abs (x[c][n])));
        t.duckEnvelope += (peak - t.duckEnvelope) * (peak > t.duckEnvelope ? t.duckAttack : t.duckRelease);

        // The controls' values at this sample while changing, from their glides. The plain loop
        // reads the chunk's values where it uses them (held across the calls below, copies
        // would cost it a spill and a reload each).
        double depthScaleNow = 0.0, outScaleNow = 0.0, makeupNow = 0.0;
        double driveGainNow = 0.0, satScaleNow = 0.0;
        double compExponentNow = 0.0, compFloorNow = 0.0;
        bool compressesNow = false;
        // The head pattern played, and while a new one fades in, the one fading out.
        [[maybe_unused]] const HeadPattern* playing = nullptr;
        [[maybe_unused]] const HeadPattern* fadingOut = nullptr;
        [[maybe_unused]] double fadeIn = 1.0;
        if constexpr (changing)
        {
            depthScaleNow = t.depthScaleGlide.next();
            const auto terms = driveTermsFor (t.driveGlide.next());
            driveGainNow = terms.gain;
            satScaleNow = terms.satScale;
            outScaleNow = terms.outScale;
            makeupNow = t.makeupGlide.next();
            if constexpr (records)
            {
                compExponentNow = compExponentGlide.next();
                compFloorNow = compFloorGlide.next();
                compressesNow = compEnabled || compExponentGlide.isGliding();
            }

            playing = &headPatternFor (t.headsTo);
            if (t.headsFrom != t.headsTo)
            {
                fadingOut = &headPatternFor (t.headsFrom);
                fadeIn = t.headFade.next();
                if (! t.headFade.isGliding())
                    t.headsFrom = t.headsTo;
            }
        }

        // The glided delay is held between the shortest delay and the line's end.
        const double M = std::clamp (t.delaySamples, minD, maxD);
        const double depth = t.wowDepthNow * (changing ? depthScaleNow : depthScale);

        double shortestD = minD;
        if constexpr (! records)
            shortestD = std::max (minD, playedSinceEnd++ + cubicReachSamples);

        double dry[2] {}, wet[2] {};
        double sumSquares = 0.0;

        for (int c = 0; c < C; ++c)
        {
            const float* line = delayLines[static_cast<std::size_t> (c)].data();
            dry[c] = x[c][n];

            // With no wow depth the sines are skipped. Channel 1 is offset in phase from channel
            // 0, so the two channels waver differently.
            double mod = depth == 0.0 ? 0.0
                                      : (std::sin (t.lfoPhase1 + phaseOffset1[c]) * m1
                                         + std::sin (t.lfoPhase2 + phaseOffset2[c]) * m2 + t.driftNow * m3)
                                            * depth;
            mod = std::clamp (mod, -maxModulationOfDelay * M, maxModulationOfDelay * M);

            // Playing back, shortestD keeps the head behind the end of the recording.
            const double D = std::clamp (M + mod, shortestD, maxD);
            const double main = readCubic (line, L, readAt (D));

            double weighted = 0.0;
            if constexpr (changing)
            {
                // The extra heads of a pattern, then the main read.
                const auto sumOf = [&] (const HeadPattern& pattern)
                {
                    // Each extra head reads at its ratio of the main delay and is clamped like the
                    // main head.
                    double sum = 0.0;
                    for (int k = 0; k < pattern.count - 1; ++k)
                    {
                        const double headD = std::clamp (D * pattern.ratios[static_cast<std::size_t> (k)], shortestD, maxD);
                        sum += readCubic (line, L, readAt (headD));
                    }
                    return sum + main;
                };
                // While a pattern changes, the new pattern is weighted by fadeIn and the old one
                // by 1 - fadeIn; at fadeIn 0.25 the mix is a quarter new and three quarters old.
                weighted = sumOf (*playing) * playing->gain;
                if (fadingOut != nullptr)
                    weighted = weighted * fadeIn + sumOf (*fadingOut) * fadingOut->gain * (1.0 - fadeIn);
            }
            else
            {
                double heads = 0.0;
                for (int k = 0; k < extraHeads; ++k)
                {
                    const double headD = std::clamp (D * headRatios[static_cast<std::size_t> (k)], shortestD, maxD);
                    heads += readCubic (line, L, readAt (headD));
                }
                heads += main;
                weighted = heads * headGain;
            }
            wet[c] = weighted * (changing ? outScaleNow : outScale);

            if constexpr (records)
            {
                auto& st = channelStates[static_cast<std::size_t> (c)];
                // The record path takes the dry input plus the main head's unscaled read times the
                // feedback.
                const double v = dry[c] + main * feedbackNow;
                // A one-pole highpass: the previous output times the pole, plus the change in the
                // input.
                st.hpOut = highpassPole * st.hpOut + (v - st.hpIn);
                st.hpIn = v;

                const double A = st.saturator.process (table, st.hpOut * (changing ? driveGainNow : driveGain) + driveBias);

                const double y = (A - satOffset) * (changing ? satScaleNow : satScale);
                // A DC blocker: the change in the curve's output plus 0.9995 of the last result.
                const double z = y - st.satOut + dcBlockerPole * st.dcOut;
                st.satOut = y;
                st.dcOut = z;

                st.lpOut += (z - st.lpOut) * lowpassCoeff;
                // Squares are summed over the channels for one shared RMS level.
                sumSquares += st.lpOut * st.lpOut;
            }
        }

        double g = 1.0;
        if constexpr (records)
        {
            if ((changing ? compressesNow : compEnabled) && C > 0)
            {
                // The fast envelope follows the RMS, and the slow one follows the fast. While the
                // fast one is above the slow one, the gain is (slow / fast) raised to the
                // exponent, kept between the floor and 1: a ratio of 0.5 with exponent 0.875 gives
                // 0.545.
                const double e = std::sqrt (sumSquares / C);
                const double kf = e > compFastEnv ? compFastAttack : compFastRelease;
                compFastEnv = (1.0 - kf) * e + kf * compFastEnv;
                const double ks = compFastEnv > compSlowEnv ? compSlowAttack : compSlowRelease;
                compSlowEnv = (1.0 - ks) * compFastEnv + ks * compSlowEnv;
                if (compFastEnv > compSlowEnv && compFastEnv > compEnvelopeFloor)
                    g = std::min (1.0, std::max (changing ? compFloorNow : compFloor,
                                                 std::pow (compSlowEnv / compFastEnv, changing ? compExponentNow : compExponent)));
            }
        }

        // With no ducking asked the factor is exactly 1: skip the tanh.
        const double h =
            t.duckNow == 0.0 ? 1.0 : 1.0 - std::tanh (duckingSteepness * t.duckEnvelope) * t.duckNow;
        // Makeup and ducking apply to the wet signal only; the dry signal takes the rest of the
        // mix.
        const double wetGain = (changing ? makeupNow : compMakeup) * h * t.mixNow;
        const double dryGain = 1.0 - t.mixNow;

        for (int c = 0; c < C; ++c)
        {
            if constexpr (records)
            {
                auto& st = channelStates[static_cast<std::size_t> (c)];
                float w = static_cast<float> (st.lpOut * g);
                // A non-finite sample clears that channel's state and records silence, so the tape
                // never holds a NaN.
                if (! std::isfinite (w))
                {
                    clearChannelState (st);
                    w = 0.0f;
                }
                else
                {
                    // Every recorded sample stays within ±recordLimit, which bounds the feedback
                    // loop.
                    w = std::clamp (w, static_cast<float> (-recordLimit), static_cast<float> (recordLimit));
                }
                delayLines[static_cast<std::size_t> (c)][static_cast<std::size_t> (t.writeIndex)] = w;
            }
            x[c][n] = static_cast<float> (wet[c] * wetGain + dry[c] * dryGain);
        }

        // The write position wraps at the line's end.
        if (++t.writeIndex >= L)
            t.writeIndex = 0;
    }
}

} // namespace vantorel::echo
