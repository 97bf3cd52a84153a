/*
 * Carries out BlockSplitter's work on the audio thread. fits checks bus and channel counts against
 * the fixed arrays. pieceOf rebuilds the one held ProcessData for each piece: its buses point at
 * the block's channels moved to the piece's start, and it lends the parameter, event and transport
 * views. The three output-silence steps start each channel's flag set, AND in every piece's flags,
 * and write the result back to the block.
 */
#include "Vst3BlockSplitter.h"

#include "Vst3PieceTransport.h"

#include <cstring>

namespace vantorel::vst3
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Anything other than kSample64 counts as 32-bit: kSample64 gives 8 bytes, every other value gives
// 4.
int32 bytesPerSample (int32 symbolicSampleSize) noexcept
{
    return symbolicSampleSize == kSample64 ? (int32) sizeof (Sample64) : (int32) sizeof (Sample32);
}

// A null bus array fits, since a piece then has no buses to copy. Two buses of 64 channels sum to
// 128 and fit; a third bus of one channel makes 129 and is refused.
bool busesFit (const AudioBusBuffers* buses, int32 numBuses) noexcept
{
    if (buses == nullptr)
        return true;

    if (numBuses > BlockSplitter::maxBuses)
        return false;

    int32 channels = 0;

    for (int32 b = 0; b < numBuses; ++b)
    {
        // A negative count would move show's next channel slot backwards over the pointers of
        // earlier buses.
        if (buses[b].numChannels < 0)
            return false;

        channels += buses[b].numChannels;
    }

    return channels <= BlockSplitter::maxChannels;
}
} // namespace

bool BlockSplitter::fits (const ProcessData& block) noexcept
{
    return busesFit (block.inputs, block.numInputs) && busesFit (block.outputs, block.numOutputs);
}

void BlockSplitter::setSampleSize (int32 symbolicSampleSize) noexcept
{
    sampleSize = symbolicSampleSize;
}

// Clears each channel from fromSample to the end at the setup's width. With kSample64, fromSample
// 256 and a 1000-sample block, each channel is cleared from byte 2048 for 5952 bytes.
void BlockSplitter::silenceOutputs (ProcessData& block, int32 fromSample) const noexcept
{
    if (block.outputs == nullptr || fromSample >= block.numSamples)
        return;

    const auto sampleBytes = (size_t) bytesPerSample (sampleSize);

    for (int32 b = 0; b < block.numOutputs; ++b)
    {
        auto& bus = block.outputs[b];

        // channelBuffers32 shares storage with channelBuffers64 in AudioBusBuffers, so this one
        // null check covers both widths; null channel pointers inside the array are skipped as
        // well.
        if (bus.channelBuffers32 == nullptr)
            continue;

        // Both sample sizes alike: a channel is a run of samples of sampleBytes each.
        for (int32 c = 0; c < bus.numChannels; ++c)
            if (auto* channel = reinterpret_cast<char*> (bus.channelBuffers32[c]))
                std::memset (channel + sampleBytes * (size_t) fromSample, 0,
                             sampleBytes * (size_t) (block.numSamples - fromSample));
    }
}

AudioBusBuffers* BlockSplitter::PieceBuses::show (const AudioBusBuffers* blockBuses,
                                                  int32 numBuses,
                                                  int32 sampleBytes,
                                                  int32 start) noexcept
{
    if (blockBuses == nullptr)
        return nullptr;

    // All buses of one direction share this one channels array, each taking the next numChannels
    // slots in turn.
    auto* nextChannel = channels.data();

    for (int32 b = 0; b < numBuses; ++b)
    {
        auto& bus = buses[(size_t) b];
        bus = blockBuses[b];

        // Both sample sizes alike: a channel is a run of samples of sampleBytes each.
        auto* const* blockChannels = reinterpret_cast<void* const*> (blockBuses[b].channelBuffers32);

        if (blockChannels == nullptr)
            continue;

        // Each pointer moves start samples in: with start 512 and 4-byte samples it lies 2048
        // bytes past the block's pointer. Null pointers stay null.
        for (int32 c = 0; c < bus.numChannels; ++c)
            nextChannel[c] = blockChannels[c] == nullptr ? nullptr
                                                         : static_cast<char*> (blockChannels[c])
                                                               + (size_t) start * (size_t) sampleBytes;

        bus.channelBuffers32 = reinterpret_cast<Sample32**> (nextChannel);
        nextChannel += bus.numChannels;
    }

    return buses.data();
}

ProcessData& BlockSplitter::pieceOf (const ProcessData& block, int32 start, int32 length) noexcept
{
    const auto sampleBytes = bytesPerSample (sampleSize);
    const PieceSpan span{ start, length, block.numSamples };

    // The piece is copied whole from the block, so fields not set below carry over. The piece, its
    // views and context are members, so the next pieceOf overwrites them.
    piece = block;
    piece.symbolicSampleSize = sampleSize;
    piece.numSamples = length;
    piece.inputs = inputs.show (block.inputs, block.numInputs, sampleBytes, start);
    piece.outputs = outputs.show (block.outputs, block.numOutputs, sampleBytes, start);

    // A host list that is absent stays absent in the piece. Otherwise the splitter's view is
    // pointed at the host's list for this piece's span and lent in its place.
    const auto lend = [&] (auto* host, auto& pieceView) -> decltype (&pieceView)
    {
        if (host == nullptr)
            return nullptr;

        pieceView.show (*host, span);
        return &pieceView;
    };

    piece.inputParameterChanges = lend (block.inputParameterChanges, inputChanges);
    piece.outputParameterChanges = lend (block.outputParameterChanges, outputChanges);
    piece.inputEvents = lend (block.inputEvents, inputEvents);
    piece.outputEvents = lend (block.outputEvents, outputEvents);

    if (block.processContext != nullptr)
    {
        context = transportAt (*block.processContext, start);
        piece.processContext = &context;
    }

    return piece;
}

void BlockSplitter::startOutputSilence (const ProcessData& block) noexcept
{
    if (block.outputs == nullptr)
        return;

    // Every channel silent until a piece sounds in it.
    for (int32 b = 0; b < block.numOutputs; ++b)
    {
        const auto numChannels = block.outputs[b].numChannels;
        // One bit per channel: 2 channels give 0b11. 64 or more give all bits, since shifting a
        // 64-bit one by 64 is undefined.
        outputSilence[(size_t) b] = numChannels >= 64 ? ~uint64{} : (uint64{ 1 } << numChannels) - 1;
    }
}

void BlockSplitter::collectOutputSilence (const ProcessData& processed) noexcept
{
    if (processed.outputs == nullptr)
        return;

    for (int32 b = 0; b < processed.numOutputs; ++b)
        outputSilence[(size_t) b] &= processed.outputs[b].silenceFlags;
}

void BlockSplitter::writeOutputSilence (ProcessData& block) const noexcept
{
    // A block of zero samples keeps the flags the host gave it.
    if (block.outputs == nullptr || block.numSamples == 0)
        return;

    for (int32 b = 0; b < block.numOutputs; ++b)
        block.outputs[b].silenceFlags = outputSilence[(size_t) b];
}

} // namespace vantorel::vst3
