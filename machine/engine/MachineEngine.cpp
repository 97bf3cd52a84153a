/*
 * Builds an engine from a sample rate, block size and channel count, rejecting bad settings, and
 * then holds whatever parameters it is given. `create` is the only way in, and it marks the engine
 * as prepared before returning it. `setParameters` only stores its seven values. The reported
 * latency is a fixed 8 samples.
 */
#include "MachineEngine.h"

#include <cmath>

namespace vantorel::machine
{

namespace
{
constexpr double maxSampleRateHz = 50000.0;
constexpr int minBlockSize = 64;
} // namespace

std::unique_ptr<MachineEngine> MachineEngine::create (double rate, int maxBlockSize, int channels)
{
    // Written as `!(rate > 0.0)` so a NaN rate is rejected too. Only rates up to 50 kHz and one or
    // two channels are accepted; anything else returns null.
    if (! (rate > 0.0) || rate > maxSampleRateHz || (channels != 1 && channels != 2))
        return nullptr;

    std::unique_ptr<MachineEngine> engine (new MachineEngine());
    engine->sampleRate = rate;
    // Small blocks are raised to the minimum: 32 becomes 64, while 512 stays 512.
    engine->maxBlock = maxBlockSize > minBlockSize ? maxBlockSize : minBlockSize;
    engine->numChannels = channels;
    engine->prepare();
    return engine;
}

MachineEngine::~MachineEngine() = default;

void MachineEngine::prepare()
{
    needsPrepare = false;
}

void MachineEngine::setParameters (CharacterMode mode, double newDrive, double newCharacterValue,
                                   double newSpeedIps, double newCompression, double newAir,
                                   double newWowFlutter)
{
    characterMode = mode;
    drive = newDrive;
    characterValue = newCharacterValue;
    speedIps = newSpeedIps;
    compression = newCompression;
    air = newAir;
    wowFlutter = newWowFlutter;
}

void MachineEngine::process (float* const*, int, int) noexcept {}

void MachineEngine::resetState() noexcept {}

int MachineEngine::getLatencySamples() const noexcept
{
    return 8;
}

} // namespace vantorel::machine
