/*
 * Builds and rebuilds the engine's stages. create checks the rate and channel count, sizes the
 * core scratch, air states and wow buffers once and then runs the first prepare; prepare rebuilds
 * the speed EQ, core and voicing channels and compression stage from the sanitised settings, and
 * does nothing while needsPrepare is clear. resetState clears running state without touching
 * coefficients, and getLatencySamples reports the first core channel's delay.
 */
#include "machine/engine/MachineEngine.h"

#include "machine/engine/SettingGuards.h"
#include "shared/dsp/ShelfDesign.h"

#include <algorithm>

namespace vantorel::machine
{

namespace
{
// The presence corner is 12 kHz unless 45% of the rate is lower: at 44100 Hz it stays 12000 Hz, at
// 22050 Hz it becomes 9922.5 Hz.
constexpr double presenceCornerHz = 12000.0;
constexpr double presenceCornerNyquistRatio = 0.45;
constexpr double presenceGainDb = 1.8;

// The head bump's size in dB by tape speed: slower tape, bigger bump.
double bumpAmountDbFor (double speedIps) noexcept
{
    // Example: 3.75 ips takes the first band, 7.5 the second, 15 the third, and 30 or more the
    // last.
    if (speedIps < 7.5)
        return 1.7399999999999998;

    if (speedIps < 15.0)
        return 1.62;

    if (speedIps < 30.0)
        return 1.5;

    return 1.23;
}

VoicingChannel
makeVoicingChannel (int channel, double fs, CharacterMode mode, double drive, double cv, double speed)
{
    VoicingChannel v;
    v.setVoicing (fs, drive, cv, speed);
    v.setHarmonics (drive);
    // The bump amount is chosen from the speed only here; setParameters later passes the amount
    // the bump already holds.
    configureHeadBump (v.headBump, channel, mode, fs, speed, bumpAmountDbFor (speed), drive);
    v.setSoftener (drive);

    const auto presence = dsp::designHighShelf (std::min (presenceCornerHz, presenceCornerNyquistRatio * fs),
                                                presenceGainDb, fs);
    // Starts off, so a shelf that designHighShelf reports inactive leaves presence off; when the
    // shelf is taken its state is cleared with it.
    v.presenceActive = false;

    if (presence.active)
    {
        v.presenceShelf = {presence.b0, presence.b1, presence.b2, presence.a1, presence.a2};
        v.presenceState = {};
        v.presenceActive = true;
    }

    return v;
}
} // namespace

std::unique_ptr<MachineEngine> MachineEngine::create (double rate, int maxBlockSize, int channels)
{
    // A rate of zero, below zero or NaN would divide by zero in every coefficient; refuse it as
    // the rates above the limit are refused.
    if (!(rate > 0.0) || rate > maxSampleRateHz || (channels != 1 && channels != 2))
        return nullptr;

    std::unique_ptr<MachineEngine> engine (new MachineEngine());
    engine->sampleRate = rate;
    // The block size is raised to at least 64: a host asking for 32 gets maxBlock 64, and process
    // cuts longer chunks to this size.
    engine->maxBlock = std::max (maxBlockSize, minBlockSize);
    engine->numChannels = channels;
    // One scratch vector per channel, sized once here so process never allocates.
    engine->coreOut.assign (static_cast<std::size_t> (channels),
                            std::vector<float> (static_cast<std::size_t> (engine->maxBlock), 0.0f));
    engine->airStates.assign (static_cast<std::size_t> (channels), BiquadState{});
    // The wow buffers depend only on rate and channel count, so prepare leaves them alone.
    engine->wow.allocate (rate, channels);
    // needsPrepare starts true, so this first prepare always runs.
    engine->prepare();
    return engine;
}

MachineEngine::~MachineEngine() = default;

void MachineEngine::prepare()
{
    if (!needsPrepare)
        return;

    // Cleared first; everything below builds from the stored settings through their sanitised
    // copies.
    needsPrepare = false;

    const auto s = sanitisedSettings (drive, characterValue, speedIps, compression, air, wowFlutter);

    // States are cleared with the new EQ so the new coefficients do not start from the old
    // filter's memory.
    speedEqStates = {};
    dsp::configureSpeedEq (speedEq, characterMode, sampleRate, s.speedIps, s.characterValue);

    coreChannels.clear();
    coreChannels.reserve (static_cast<std::size_t> (numChannels));

    for (int c = 0; c < numChannels; ++c)
    {
        TapeCoreChannel channel;
        channel.prepare (c, oversamplingFactor, sampleRate, characterMode, s.drive, s.characterValue,
                         s.speedIps);
        coreChannels.push_back (std::move (channel));
    }

    // Built in a local vector and swapped in whole, so voicingChannels never holds a partly built
    // set.
    std::vector<VoicingChannel> voicing;
    voicing.reserve (static_cast<std::size_t> (numChannels));

    for (int c = 0; c < numChannels; ++c)
        voicing.push_back (
            makeVoicingChannel (c, sampleRate, characterMode, s.drive, s.characterValue, s.speedIps));

    voicingChannels.swap (voicing);

    // A fresh stage gets its speed, a cleared state and then its amount, the same order
    // setParameters uses on a speed change.
    auto stage = std::make_unique<CompressionStage>();
    stage->setSpeed (sampleRate, s.speedIps);
    stage->resetState();
    stage->setAmount (s.compression, s.drive);
    compressionStage = std::move (stage);

    updateAirShelf();
}

void MachineEngine::resetState() noexcept
{
    speedEqStates = {};

    for (auto& state : airStates)
        state = {};

    // Each core reset refills its input ring with silence, restarts its counters and puts the bias
    // phasor back at its start phase.
    for (auto& channel : coreChannels)
        channel.reset();

    for (auto& channel : voicingChannels)
        channel.resetState();

    if (compressionStage != nullptr)
        compressionStage->resetState();

    wow.resetState();
}

int MachineEngine::getLatencySamples() const noexcept
{
    // Every core channel is prepared with the same factor and rate, so the first one's latency
    // stands for all.
    constexpr int latencyWithoutCoreSamples = 8;
    return coreChannels.empty() ? latencyWithoutCoreSamples : coreChannels.front().getLatencySamples();
}

} // namespace vantorel::machine
