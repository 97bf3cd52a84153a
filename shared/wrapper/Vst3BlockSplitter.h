#pragma once

#include "Vst3PieceEventList.h"
#include "Vst3PieceParameterChanges.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <algorithm>
#include <array>

namespace vantorel::vst3
{

/** Hands a block of audio to a processor in pieces of at most a given length, each as a host
    would have handed it over on its own: its audio, the parameter points and events that fall
    within it (offsets counted from the piece's start; a parameter point before or past the block
    goes to its first or last piece) and the transport at its start. What the processor adds to
    the output parameter changes and events lands in the host's lists at its place in the whole
    block, and a channel's output is flagged silent only when every piece left it silent.

    The samples are as wide as the setup said (setSampleSize), whatever the block says: JUCE's
    component reads them so too. The pieces refer to the block's own memory. Audio thread;
    allocates nothing, so a block's buses and channels must fit in what the splitter holds (far
    more than our plug-ins have). */
class BlockSplitter
{
public:
    static constexpr int maxBuses = 16;     ///< per direction
    static constexpr int maxChannels = 128; ///< per direction, over all its buses

    /** The sample size (kSample32 or kSample64) of the setup the processor took; kSample32
        until told otherwise. Not while a block is processed. */
    void setSampleSize (Steinberg::int32 symbolicSampleSize) noexcept;

    /** Runs processPiece (Steinberg::Vst::ProcessData&) -> tresult on each piece in turn and
        answers kResultOk, or the first result that is not kResultOk: the pieces before that one
        keep their output, and the block is silenced from that piece's start to its end (what
        the processor left there is unknown) without running the pieces after it. A block whose
        buses do not fit is refused (kResultFalse) with its outputs silenced. */
    template <typename ProcessPiece>
    Steinberg::tresult process (Steinberg::Vst::ProcessData& block,
                                Steinberg::int32 maxPieceSamples,
                                ProcessPiece&& processPiece)
    {
        if (! fits (block) || maxPieceSamples < 1)
        {
            silenceOutputs (block, 0);
            return Steinberg::kResultFalse;
        }

        startOutputSilence (block);

        for (Steinberg::int32 start = 0; start < block.numSamples; start += maxPieceSamples)
        {
            auto& piece = pieceOf (block, start, std::min (maxPieceSamples, block.numSamples - start));

            if (const auto result = processPiece (piece); result != Steinberg::kResultOk)
            {
                silenceOutputs (block, start);
                writeOutputSilence (block);
                return result;
            }

            collectOutputSilence (piece);
        }

        writeOutputSilence (block);
        return Steinberg::kResultOk;
    }

private:
    /** The channel pointers and buses of one direction, as a piece sees them. */
    struct PieceBuses
    {
        std::array<Steinberg::Vst::AudioBusBuffers, maxBuses> buses;
        std::array<void*, maxChannels> channels;

        /** The block's buses seen from `start`; null when the block has none. */
        Steinberg::Vst::AudioBusBuffers* show (const Steinberg::Vst::AudioBusBuffers* blockBuses,
                                               Steinberg::int32 numBuses,
                                               Steinberg::int32 sampleBytes,
                                               Steinberg::int32 start) noexcept;
    };

    static bool fits (const Steinberg::Vst::ProcessData& block) noexcept;
    /** Silences every output channel of the block from `fromSample` to its end. */
    void silenceOutputs (Steinberg::Vst::ProcessData& block, Steinberg::int32 fromSample) const noexcept;

    Steinberg::Vst::ProcessData& pieceOf (const Steinberg::Vst::ProcessData& block,
                                          Steinberg::int32 start,
                                          Steinberg::int32 length) noexcept;
    void startOutputSilence (const Steinberg::Vst::ProcessData& block) noexcept;
    void collectOutputSilence (const Steinberg::Vst::ProcessData& processed) noexcept;
    void writeOutputSilence (Steinberg::Vst::ProcessData& block) const noexcept;

    Steinberg::int32 sampleSize = Steinberg::Vst::kSample32;
    Steinberg::Vst::ProcessData piece;
    PieceBuses inputs;
    PieceBuses outputs;
    PieceParameterChanges inputChanges;
    PieceParameterChanges outputChanges;
    PieceEventList inputEvents;
    PieceEventList outputEvents;
    Steinberg::Vst::ProcessContext context{};
    std::array<Steinberg::uint64, maxBuses> outputSilence{};
};

} // namespace vantorel::vst3
