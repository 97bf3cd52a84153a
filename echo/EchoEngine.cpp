#include "EchoEngine.h"

#include <algorithm>
#include <cmath>

namespace vantorel::echo
{
namespace
{
bool allFinite (const float* const* channels, int numChannels, int n) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (channels[c][i]))
                return false;

    return true;
}
} // namespace

bool EchoEngine::supports (double sampleRate, int channels) noexcept
{
    // Written so that NaN fails.
    const bool rateSupported = sampleRate >= lowestSampleRateHz && sampleRate <= highestSampleRateHz;
    return rateSupported && (channels == 1 || channels == 2);
}

std::unique_ptr<EchoEngine> EchoEngine::create (double sampleRate, int maxBlock, int channels)
{
    if (! supports (sampleRate, channels))
        return nullptr;

    std::unique_ptr<EchoEngine> engine (new EchoEngine());
    engine->maxBlockSize = std::max (1, maxBlock);
    // The Echo's alignment rings span the whole latency, one per channel slot.
    engine->oversamplers.prepare (channels, engine->maxBlockSize, OversamplerSet::AlignRing::maxLatency,
                                  OversamplerSet::Switch::unbroken);
    engine->core.prepare (sampleRate, channels);
    engine->oversamplers.setFactor (engine->core.factorClass);
    return engine;
}

void EchoEngine::reset() noexcept
{
    core.reset();
    oversamplers.reset();
    startAtTargets = true;
}

void EchoEngine::update (int oversamplingFactor) noexcept
{
    const int factorClass = OversamplerSet::factorClassOf (oversamplingFactor);
    if (factorClass != core.factorClass)
        switchFactorClass (factorClass);
    core.updateTargets();

    if (startAtTargets)
    {
        oversamplers.reset();
        core.snapToTargets();
        startAtTargets = false;
    }
}

void EchoEngine::switchFactorClass (int factorClass) noexcept
{
    const int fadingBefore = oversamplers.getFadingIndex();

    oversamplers.setFactor (factorClass);
    if (oversamplers.getFactorClass() != factorClass)
        return; // the set waits for its fade to end

    // A change within the hold replaces a factor that was never heard: what the core recorded
    // since the handover began goes onto the tape as the next factor would have recorded it, so
    // the tape stays one continuous recording at one rate.
    if (fadingBefore >= 0)
        core.retimeRecordingSince (leavingTapeEnd, factorClass);

    const EchoTransport recording = core;
    if (fadingBefore < 0 && ! startAtTargets)
        core.beginTapeStretch (factorClass);
    core.setOversampling (factorClass);

    const int fadingNow = oversamplers.getFadingIndex();
    if (fadingNow < 0)
    {
        // Back to the factor still heard alone: it records again from where its playback has come.
        static_cast<EchoTransport&> (core) = leaving;
    }
    else if (fadingNow != fadingBefore)
    {
        leaving = recording;
        leavingTapeEnd = recording.writeIndex;
    }
    // Otherwise the factor fading out is still the one heard: it plays on.
}

void EchoEngine::process (float* const* channels, int numChannels, int n) noexcept
{
    const int m = std::min (numChannels, core.numChannels);
    if (m < 1)
        return;

    float* piece[2] {};
    for (int offset = 0; offset < n; offset += maxBlockSize)
    {
        const int length = std::min (maxBlockSize, n - offset);
        for (int c = 0; c < m; ++c)
            piece[c] = channels[c] + offset;

        const auto stage = [this, m] (juce::dsp::AudioBlock<float>& block, int factorIndex)
        {
            float* up[2] {};
            for (int c = 0; c < m; ++c)
                up[c] = block.getChannelPointer (static_cast<size_t> (c));
            const int samples = static_cast<int> (block.getNumSamples());

            if (factorIndex == oversamplers.getActiveIndex())
                core.processOversampledBlock (up, m, samples);
            else
                core.playBack (up, m, samples, leaving, leavingTapeEnd);
        };
        oversamplers.process (piece, m, length, stage);
    }

    // Only a sample far beyond what the processor lets in can overflow inside. Should one, no
    // state may stay non-finite (the oversamplers' fractional delay would hold a NaN for good):
    // the path starts afresh and the tape keeps what it has recorded.
    if (! core.runningStateIsFinite() || ! allFinite (channels, m, n))
    {
        core.clearRunningState();
        oversamplers.reset();
    }
}

} // namespace vantorel::echo
