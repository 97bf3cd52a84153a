/*
 * Runs the engine's signal chain in place over host chunks: record emphasis shelves, the tape core
 * into per-channel scratch, voicing written back into the host buffers, loss shelves, wow and
 * flutter, compression and the air shelf. process checks the call, cuts it into pieces no longer
 * than maxBlock and, after the whole chunk, tests the state outside the core for non-finite
 * values, resetting every stage if one is found. Stereo runs both lanes through paired sections
 * that give the same result as two mono channels.
 */
#include "machine/engine/MachineEngine.h"

#include "machine/engine/common/LaneSection.h"

#include <algorithm>
#include <cmath>

namespace vantorel::machine
{

namespace
{
// First slot of each shelf pair, in runSpeedEqPair's slot table and in speedEqStates alike:
// emphasis in slots 0 and 1, losses in 2 and 3.
constexpr int emphasisFirstSlot = 0;
constexpr int lossFirstSlot = 2;
} // namespace

void MachineEngine::process (float* const* channels, int numChannelsToProcess, int numSamples) noexcept
{
    if (numSamples < 1)
        return;

    // These exist once prepare has run, which create does; without them the chunk is left as it
    // came.
    if (coreChannels.empty() || voicingChannels.empty() || compressionStage == nullptr)
        return;

    const int n = std::min (numChannelsToProcess, numChannels);

    // With no channel to process the wow clock still moves on by the chunk length, so its
    // modulation position matches what a processed chunk would have left.
    if (n < 1)
    {
        if (wow.ringSize >= 1)
            wow.advanceClock (numSamples);

        return;
    }

    if (channels == nullptr)
        return;

    // Any null channel pointer drops the whole chunk, leaving every state as it was.
    for (int c = 0; c < n; ++c)
        if (channels[c] == nullptr)
            return;

    // The scratch holds maxBlock samples: a longer chunk runs in pieces, which every stage
    // continues seamlessly because all state carries from one piece to the next.
    for (int offset = 0; offset < numSamples; offset += maxBlock)
    {
        // Example: 300 samples with maxBlock 128 run as pieces of 128, 128 and 44; only the first
        // n pointers are set and read.
        float* piece[maxEqChannels]{};

        for (int c = 0; c < n; ++c)
            piece[c] = channels[c] + offset;

        processPiece (piece, n, std::min (maxBlock, numSamples - offset));
    }

    // Checked once after all pieces; resetState clears the core, wow and every other stage's
    // running state while coefficients and settings stay.
    if (!stateIsFinite())
        resetState();
}

bool MachineEngine::stateIsFinite() const noexcept
{
    // One sum carries any NaN or infinity through to a single isfinite test; the core channels are
    // left out because guardState handles them.
    double sum = compressionStage != nullptr ? compressionStage->stateSum() : 0.0;

    for (const auto& slot : speedEqStates)
        for (const auto& state : slot)
            sum += stateSum (state);

    for (const auto& state : airStates)
        sum += stateSum (state);

    for (const auto& channel : voicingChannels)
        sum += channel.stateSum();

    return std::isfinite (sum);
}

void MachineEngine::runSpeedEqPair (float* const* channels, int n, int numSamples, int firstSlot) noexcept
{
    // Slot order matches speedEqStates, so firstSlot 0 selects the two emphasis shelves and 2 the
    // two loss shelves.
    const dsp::ShelfCoeffs* slots[] = {&speedEq.emphasisShelf1, &speedEq.emphasisShelf2, &speedEq.lossShelf1,
                                       &speedEq.lossShelf2};
    const auto& first = *slots[firstSlot];
    const auto& second = *slots[firstSlot + 1];

    // Two inactive shelves make the pair an identity: the samples and the states stay untouched.
    if (!first.active && !second.active)
        return;

    auto& firstStates = speedEqStates[static_cast<std::size_t> (firstSlot)];
    auto& secondStates = speedEqStates[static_cast<std::size_t> (firstSlot + 1)];

    // n never exceeds numChannels, which is at most 2, so this branch means exactly two channels.
    if (n >= maxEqChannels)
    {
        // Both channels side by side, each exactly as alone.
        auto a = sharedSectionPair (first, firstStates[0], firstStates[1]);
        auto b = sharedSectionPair (second, secondStates[0], secondStates[1]);
        float* left = channels[0];
        float* right = channels[1];

        for (int i = 0; i < numSamples; ++i)
        {
            auto v = DoublePair::ofLanes (left[i], right[i]);

            if (first.active)
                v = a.run (v);

            if (second.active)
                v = b.run (v);

            left[i] = static_cast<float> (v.lane0());
            right[i] = static_cast<float> (v.lane1());
        }

        // Only an active section writes its state back; an inactive shelf keeps the state it held.
        if (first.active)
            storeSectionPair (a, firstStates[0], firstStates[1]);

        if (second.active)
            storeSectionPair (b, secondStates[0], secondStates[1]);

        return;
    }

    // Mono path: each shelf runs one sample at a time in double precision on its own state.
    for (int c = 0; c < std::min (n, maxEqChannels); ++c)
    {
        auto& firstState = speedEqStates[static_cast<std::size_t> (firstSlot)][static_cast<std::size_t> (c)];
        auto& secondState =
            speedEqStates[static_cast<std::size_t> (firstSlot + 1)][static_cast<std::size_t> (c)];
        float* x = channels[c];

        for (int i = 0; i < numSamples; ++i)
        {
            double v = x[i];

            if (first.active)
                v = dsp::runSection (first, firstState, v);

            if (second.active)
                v = dsp::runSection (second, secondState, v);

            x[i] = static_cast<float> (v);
        }
    }
}

void MachineEngine::processPiece (float* const* channels, int n, int numSamples) noexcept
{
    // The emphasis shelves filter the host buffers in place before the core reads them.
    runSpeedEqPair (channels, n, numSamples, emphasisFirstSlot);

    // The core runs a stereo pair side by side; the result equals channel-by-channel processing.
    float* coreOutputs[maxEqChannels]{};

    for (int c = 0; c < n; ++c)
        coreOutputs[c] = coreOut[static_cast<std::size_t> (c)].data();

    // The core reads the host buffers and writes coreOut, which frees the host buffers to receive
    // the voicing output.
    TapeCoreChannel::processBlock (coreChannels.data(), n, channels, coreOutputs, numSamples);

    // prepare builds one voicing channel per engine channel, so voiced equals n once prepared; the
    // min keeps the indexing in range.
    const int voiced = std::min (n, static_cast<int> (voicingChannels.size()));

    if (voiced == 2)
    {
        const float* voicingIn[] = {coreOutputs[0], coreOutputs[1]};
        VoicingChannel::processPair (voicingChannels[0], voicingChannels[1], voicingIn, channels, numSamples);
    }
    else if (voiced == 1)
    {
        voicingChannels[0].process (coreOutputs[0], channels[0], numSamples);
    }

    // The loss shelves, wow and compression all work in place on the voiced host buffers, in this
    // order.
    runSpeedEqPair (channels, n, numSamples, lossFirstSlot);

    wow.process (channels, n, numSamples);
    compressionStage->process (channels, n, numSamples);

    // Stereo air loads both states once, runs the lanes as a pair and stores them after the piece;
    // mono falls to the per-sample loop below. airStates holds numChannels entries from create.
    if (airShelf.active && n == 2)
    {
        auto shelf = sharedSectionPair (airShelf.coeffs, airStates[0], airStates[1]);
        float* left = channels[0];
        float* right = channels[1];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto v = shelf.run (DoublePair::ofLanes (left[i], right[i]));
            left[i] = static_cast<float> (v.lane0());
            right[i] = static_cast<float> (v.lane1());
        }

        storeSectionPair (shelf, airStates[0], airStates[1]);
    }
    else if (airShelf.active)
    {
        for (int c = 0; c < n; ++c)
        {
            auto& state = airStates[static_cast<std::size_t> (c)];
            float* x = channels[c];

            for (int i = 0; i < numSamples; ++i)
                x[i] = static_cast<float> (
                    dsp::runSection (airShelf.coeffs, state, static_cast<double> (x[i])));
        }
    }
}

} // namespace vantorel::machine
