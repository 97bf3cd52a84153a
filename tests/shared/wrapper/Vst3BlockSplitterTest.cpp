// The VST3 block splitter against a host's lists and a recording stand-in for JUCE's component:
// each piece gets its audio, its parameter points and events (offsets from its start) and its
// transport, and what the component adds lands in the host's lists at its place in the block.

#include "shared/wrapper/Vst3BlockSplitter.h"
#include "shared/wrapper/Vst3PieceTransport.h"
#include "support/Vst3HostLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace vantorel::vst3
{
namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;
using vantorel::test::HostChanges;
using vantorel::test::HostEvents;
using vantorel::test::HostQueue;

// Builds a note-on event with every other field zeroed; only the offset and pitch are read back.
Event noteOnAt (int32 offset, int16 pitch)
{
    Event e{};
    e.type = Event::kNoteOnEvent;
    e.sampleOffset = offset;
    e.noteOn.pitch = pitch;
    return e;
}

/** What the component saw of one piece. */
struct SeenPiece
{
    int32 numSamples = 0;
    // Input sample i of channel 0 holds i, so this value is the piece's start in the block, for
    // example 512 for the second piece of 512.
    float firstInput = 0.0f;
    std::vector<std::pair<ParamID, HostQueue::Point>> points;
    std::vector<std::pair<int32, int16>> notes; ///< offset, pitch
    // A copy, so each piece keeps the transport it was shown even after later pieces are
    // processed.
    ProcessContext context{};
};

/** A stereo block with its host's lists and transport, input sample i holding the value i. */
struct HostBlock
{
    static constexpr int32 numChannels = 2;

    // Channel c, sample i holds i + c * samples, so every sample of the block has a distinct
    // value; in a 1300-sample block, channel 1 starts at 1300.
    explicit HostBlock (int32 samples)
        : input (numChannels, std::vector<float> ((size_t) samples))
        , output (numChannels, std::vector<float> ((size_t) samples))
    {
        for (int32 c = 0; c < numChannels; ++c)
        {
            for (int32 i = 0; i < samples; ++i)
                input[(size_t) c][(size_t) i] = (float) (i + c * samples);

            // The pointers refer to this object's own vectors and members, so a copy of a
            // HostBlock would still point into the original; the tests only use it in place.
            inputChannels[(size_t) c] = input[(size_t) c].data();
            outputChannels[(size_t) c] = output[(size_t) c].data();
        }

        inBus.numChannels = outBus.numChannels = numChannels;
        inBus.channelBuffers32 = inputChannels.data();
        outBus.channelBuffers32 = outputChannels.data();

        // Playing is set and the fields below are marked valid, so the splitter has a running
        // transport to move forward for each piece.
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid
                        | ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid
                        | ProcessContext::kTimeSigValid | ProcessContext::kContTimeValid;
        context.sampleRate = 48000.0;
        // 96000 samples at 48000 Hz is two seconds. continousTimeSamples differs from it, so the
        // tests can tell the two counters apart when each one moves.
        context.projectTimeSamples = 96000;
        context.continousTimeSamples = 100000;
        context.tempo = 120.0;
        context.projectTimeMusic = 4.0; // two seconds at 120 bpm
        // The bar starts at quarter 4.0, so in 4/4 the next bar starts at 8.0.
        context.barPositionMusic = 4.0;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;

        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = samples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &inChanges;
        data.outputParameterChanges = &outChanges;
        data.inputEvents = &inEvents;
        data.outputEvents = &outEvents;
        data.processContext = &context;
    }

    std::vector<std::vector<float>> input, output;
    std::array<float*, numChannels> inputChannels{}, outputChannels{};
    AudioBusBuffers inBus, outBus;
    HostChanges inChanges, outChanges;
    HostEvents inEvents, outEvents;
    ProcessContext context{};
    ProcessData data;
};

/** Splits the block into pieces of `maxPiece`, copies input to output in each and records what
    each piece showed. */
std::vector<SeenPiece>
split (HostBlock& host, int32 maxPiece, const std::function<void (ProcessData&)>& alsoDo = {})
{
    // A new splitter for each block, with no setSampleSize call.
    BlockSplitter splitter;
    std::vector<SeenPiece> seen;

    const auto result =
        splitter.process (host.data, maxPiece,
                          [&] (ProcessData& piece)
                          {
                              SeenPiece s;
                              s.numSamples = piece.numSamples;
                              s.firstInput = piece.inputs[0].channelBuffers32[0][0];

                              // Copying each piece's input to its output means that afterwards the
                              // output equals the input only if the pieces cover the block once,
                              // with no gap and no overlap.
                              for (int32 c = 0; c < piece.outputs[0].numChannels; ++c)
                                  std::copy_n (piece.inputs[0].channelBuffers32[c], piece.numSamples,
                                               piece.outputs[0].channelBuffers32[c]);

                              auto& changes = *piece.inputParameterChanges;

                              // Records the points of every queue shown to the piece, with offsets
                              // as the piece reports them, counted from its own start.
                              for (int32 q = 0; q < changes.getParameterCount(); ++q)
                              {
                                  auto& queue = *changes.getParameterData (q);

                                  for (int32 p = 0; p < queue.getPointCount(); ++p)
                                  {
                                      HostQueue::Point point{};
                                      EXPECT_EQ (queue.getPoint (p, point.offset, point.value), kResultOk);
                                      s.points.push_back ({ queue.getParameterId(), point });
                                  }
                              }

                              // Only the offset and pitch are kept; the tests add nothing but
                              // note-ons.
                              for (int32 e = 0; e < piece.inputEvents->getEventCount(); ++e)
                              {
                                  Event event{};
                                  EXPECT_EQ (piece.inputEvents->getEvent (e, event), kResultOk);
                                  s.notes.push_back ({ event.sampleOffset, event.noteOn.pitch });
                              }

                              s.context = *piece.processContext;
                              seen.push_back (s);

                              // Runs after the recording, so anything alsoDo changes does not
                              // appear in what was seen.
                              if (alsoDo)
                                  alsoDo (piece);

                              return kResultOk;
                          });

    EXPECT_EQ (result, kResultOk);
    return seen;
}

TEST (Vst3BlockSplitter, HandsOverTheAudioInPiecesOfAtMostTheAnnouncedLength)
{
    struct Case
    {
        int32 blockSamples;
        int32 maxPiece;
        std::vector<int32> pieces;
    };

    // Worked split: 1300 in pieces of 512 gives 512 + 512 + 276; 5 in pieces of 1 gives five
    // pieces of one sample.
    for (const auto& c : { Case{ 513, 512, { 512, 1 } }, Case{ 1024, 512, { 512, 512 } },
                           Case{ 1300, 512, { 512, 512, 276 } }, Case{ 5, 1, { 1, 1, 1, 1, 1 } } })
    {
        SCOPED_TRACE (std::to_string (c.blockSamples) + " in pieces of " + std::to_string (c.maxPiece));
        HostBlock host (c.blockSamples);
        const auto seen = split (host, c.maxPiece);

        ASSERT_EQ (seen.size(), c.pieces.size());

        // start adds up the earlier piece lengths (0, 512, 1024, ...), which is the value
        // firstInput must hold.
        for (size_t k = 0, start = 0; k < seen.size(); start += (size_t) c.pieces[k], ++k)
        {
            EXPECT_EQ (seen[k].numSamples, c.pieces[k]);
            EXPECT_EQ (seen[k].firstInput, (float) start);
        }

        EXPECT_EQ (host.output, host.input);
    }
}

TEST (Vst3BlockSplitter, EachPieceGetsTheParameterPointsAndEventsWithinItFromItsStart)
{
    // Worked pieces: 0 to 511, 512 to 1023, and 1024 to 1299, which is 276 samples.
    HostBlock host (1300);
    int32 index = 0;

    // index receives each point's position in its queue; it is not checked.
    for (const auto& [offset, value] : { std::pair{ 0, 0.1 }, { 511, 0.2 }, { 512, 0.3 }, { 1299, 0.4 } })
        host.inChanges.queueFor (7).addPoint (offset, value, index);

    // Parameter 9 has only a point at 700, which falls in the second piece at 700 - 512 = 188.
    host.inChanges.queueFor (9).addPoint (700, 0.9, index);

    // Listed out of order (1024 before 600), yet each piece must get the events in its own range:
    // 600 goes to the second piece at 88, and 1024 goes to the third at 0.
    for (const auto& [offset, pitch] : { std::pair{ 3, 60 }, { 1024, 62 }, { 600, 61 } })
        host.inEvents.events.push_back (noteOnAt (offset, (int16) pitch));

    const auto seen = split (host, 512);
    ASSERT_EQ (seen.size(), 3u);

    // Flattens to tuples so a whole piece can be compared in one expectation.
    const auto pointsOf = [] (const SeenPiece& s)
    {
        std::vector<std::tuple<ParamID, int32, ParamValue>> flat;

        for (const auto& [id, point] : s.points)
            flat.emplace_back (id, point.offset, point.value);

        return flat;
    };

    using Flat = std::vector<std::tuple<ParamID, int32, ParamValue>>;
    EXPECT_EQ (pointsOf (seen[0]), (Flat{ { 7, 0, 0.1 }, { 7, 511, 0.2 } }));
    // The queue without a point in the first piece shows from the second on.
    EXPECT_EQ (pointsOf (seen[1]), (Flat{ { 7, 0, 0.3 }, { 9, 188, 0.9 } }));
    // 1299 - 1024 = 275, the last sample of the third piece.
    EXPECT_EQ (pointsOf (seen[2]), (Flat{ { 7, 275, 0.4 } }));

    using Notes = std::vector<std::pair<int32, int16>>;
    EXPECT_EQ (seen[0].notes, (Notes{ { 3, 60 } }));
    EXPECT_EQ (seen[1].notes, (Notes{ { 88, 61 } }));
    EXPECT_EQ (seen[2].notes, (Notes{ { 0, 62 } }));
}

TEST (Vst3BlockSplitter, WhatTheComponentAddsLandsAtItsPlaceInTheBlock)
{
    // 1100 samples give pieces starting at 0, 512 and 1024.
    HostBlock host (1100);

    // As JUCE's component does: each piece reports a changed parameter at its start, and one
    // piece an event.
    const auto seen = split (host, 512,
                             [] (ProcessData& piece)
                             {
                                 int32 queueIndex = -1, pointIndex = -1;
                                 auto* queue = piece.outputParameterChanges->addParameterData (3, queueIndex);
                                 ASSERT_NE (queue, nullptr);
                                 // Index 0 in every piece means each piece starts with an empty
                                 // output list of its own.
                                 EXPECT_EQ (queueIndex, 0);
                                 EXPECT_EQ (queue->addPoint (0, 0.5, pointIndex), kResultOk);
                                 EXPECT_EQ (pointIndex, 0);
                                 // One point means the points added by earlier pieces are not
                                 // visible in this piece's queue.
                                 EXPECT_EQ (queue->getPointCount(), 1)
                                     << "the piece sees only its own points";

                                 auto note = noteOnAt (10, 64);
                                 EXPECT_EQ (piece.outputEvents->addEvent (note), kResultOk);
                             });
    ASSERT_EQ (seen.size(), 3u);

    // The three pieces' queues for parameter 3 end up merged into one host queue.
    ASSERT_EQ (host.outChanges.queues.size(), 1u);
    std::vector<int32> offsets;

    for (const auto& point : host.outChanges.queues[0]->points)
        offsets.push_back (point.offset);

    // Each piece's offset 0 lands at the piece's start in the block: 0, 512 and 1024.
    EXPECT_EQ (offsets, (std::vector<int32>{ 0, 512, 1024 }));

    std::vector<int32> eventOffsets;

    for (const auto& e : host.outEvents.events)
        eventOffsets.push_back (e.sampleOffset);

    // Offset 10 plus each piece's start: 10, 522 and 1034.
    EXPECT_EQ (eventOffsets, (std::vector<int32>{ 10, 522, 1034 }));
}

TEST (Vst3BlockSplitter, EachPieceGetsTheTransportAtItsStart)
{
    // Three pieces of exactly one second each at 48000 Hz.
    HostBlock host (48000 * 3);
    const auto seen = split (host, 48000);
    ASSERT_EQ (seen.size(), 3u);

    // One second at 120 bpm in 4/4 is two quarter notes: the bar moves on every other second.
    const std::vector<std::tuple<TSamples, TSamples, double, double>> expected{
        { 96000, 100000, 4.0, 4.0 }, { 144000, 148000, 6.0, 4.0 }, { 192000, 196000, 8.0, 8.0 }
    };

    // Worked second piece: project time 96000 + 48000 = 144000, continuous time 100000 + 48000 =
    // 148000, and music 4.0 + 2.0 = 6.0. The bar started at 4.0 and runs to 8.0, so it stays 4.0
    // until the third piece starts exactly at 8.0.
    for (size_t k = 0; k < seen.size(); ++k)
    {
        const auto& c = seen[k].context;
        EXPECT_EQ (std::make_tuple (c.projectTimeSamples, c.continousTimeSamples, c.projectTimeMusic,
                                    c.barPositionMusic),
                   expected[k])
            << "piece " << k;
        EXPECT_EQ (c.tempo, 120.0);
    }

    // A stopped transport stays where it is.
    host.context.state &= ~(uint32) ProcessContext::kPlaying;
    // Asks for the transport 1000 samples in with playing cleared; the positions must not move.
    const auto stopped = transportAt (host.context, 1000);
    EXPECT_EQ (stopped.projectTimeSamples, host.context.projectTimeSamples);
    EXPECT_EQ (stopped.projectTimeMusic, host.context.projectTimeMusic);
}

// The block's flags are the AND of the pieces' flags: 0b01 & 0b11 = 0b01.
TEST (Vst3BlockSplitter, AChannelIsFlaggedSilentOnlyWhenEveryPieceLeftItSilent)
{
    HostBlock host (1024);
    int piece = 0;

    // Channel 0 silent in both pieces, channel 1 only in the second.
    split (host, 512, [&] (ProcessData& p) { p.outputs[0].silenceFlags = piece++ == 0 ? 0b01 : 0b11; });

    // Channel 1 sounded in the first piece, so it must not be flagged silent for the block.
    EXPECT_EQ (host.outBus.silenceFlags, 0b01u);
}

TEST (Vst3BlockSplitter, RefusesABlockWithMoreBusesThanItHoldsAndSilencesItsOutput)
{
    HostBlock host (1024);
    // Every extra bus is a copy of outBus, so all of them point at the same two output channels.
    std::vector<AudioBusBuffers> manyBuses (BlockSplitter::maxBuses + 1, host.outBus);
    host.data.outputs = manyBuses.data();
    host.data.numOutputs = (int32) manyBuses.size();
    // Filled with 1.0 so that zeros afterwards show the refusal silenced the output.
    std::fill (host.output[0].begin(), host.output[0].end(), 1.0f);

    BlockSplitter splitter;
    int calls = 0;
    EXPECT_EQ (splitter.process (host.data, 512, [&] (ProcessData&) { return ++calls, kResultOk; }),
               kResultFalse);
    // The component is never called for a block that is refused.
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (host.output[0], std::vector<float> (1024, 0.0f));
}

// Of the four pieces, the second is refused, so the third and fourth must never be handed over.
TEST (Vst3BlockSplitter, StopsAtAPieceTheComponentRefuses)
{
    HostBlock host (2048);
    BlockSplitter splitter;
    int calls = 0;

    EXPECT_EQ (splitter.process (host.data, 512,
                                 [&] (ProcessData&) { return ++calls == 2 ? kResultFalse : kResultOk; }),
               kResultFalse);
    // Two calls: the first, accepted piece and the refused one.
    EXPECT_EQ (calls, 2);
}

// Worked placement: -5 and 0 go to the first piece at offset 0, and 1299, 1300 and 5000 go to the
// last piece at its final sample, 1299 - 1024 = 275. The middle piece gets none.
TEST (Vst3BlockSplitter, APointBeforeOrPastTheBlockGoesToItsFirstOrLastPiece)
{
    // JUCE's component takes a queue's last point in a block whatever its offset: split, the
    // block must lose none of them either.
    HostBlock host (1300);
    int32 index = 0;

    for (const auto& [offset, value] :
         { std::pair{ -5, 0.1 }, { 0, 0.2 }, { 1299, 0.3 }, { 1300, 0.4 }, { 5000, 0.5 } })
        host.inChanges.queueFor (7).addPoint (offset, value, index);

    const auto seen = split (host, 512);
    ASSERT_EQ (seen.size(), 3u);

    const auto offsetsAndValues = [] (const SeenPiece& s)
    {
        std::vector<std::pair<int32, ParamValue>> flat;

        for (const auto& [id, point] : s.points)
            flat.emplace_back (point.offset, point.value);

        return flat;
    };

    using Flat = std::vector<std::pair<int32, ParamValue>>;
    EXPECT_EQ (offsetsAndValues (seen[0]), (Flat{ { 0, 0.1 }, { 0, 0.2 } }));
    EXPECT_EQ (offsetsAndValues (seen[1]), Flat{});
    // The order within the queue is kept, so the last value the component reads is still 0.5.
    EXPECT_EQ (offsetsAndValues (seen[2]), (Flat{ { 275, 0.3 }, { 275, 0.4 }, { 275, 0.5 } }));
}

TEST (Vst3BlockSplitter, ReadsEachHostPointAFewTimesHoweverManyPiecesTheBlockHas)
{
    // Dense automation in short pieces: a point every sample on nine parameters.
    constexpr int32 blockSamples = 4096;
    constexpr int32 pieceSamples = 16;
    constexpr int32 numParameters = 9;
    // 9 × 4096 = 36864 points, shown over 4096 / 16 = 256 pieces.
    HostBlock host (blockSamples);
    int32 index = 0;

    for (ParamID id = 0; id < (ParamID) numParameters; ++id)
        for (int32 offset = 0; offset < blockSamples; ++offset)
            host.inChanges.queueFor (id).addPoint (offset, offset / (double) blockSamples, index);

    const auto seen = split (host, pieceSamples);
    ASSERT_EQ (seen.size(), (size_t) (blockSamples / pieceSamples));

    // Every point reaches its piece once, at its place.
    for (size_t k = 0; k < seen.size(); ++k)
    {
        // Each piece shows 9 × 16 = 144 points.
        ASSERT_EQ (seen[k].points.size(), (size_t) (numParameters * pieceSamples)) << "piece " << k;

        for (size_t p = 0; p < seen[k].points.size(); ++p)
            ASSERT_EQ (seen[k].points[p].second.offset, (int32) p % pieceSamples) << "piece " << k;
    }

    // Reading them costs a few reads of the host's queue for each point and for each piece (the
    // component's own reading, one per point here, included); never a search through the whole
    // queue for every piece.
    constexpr long long numPoints = numParameters * blockSamples;
    // 9 × 256 = 2304 queues shown. The bound is 3 × 36864 + 3 × 2304 = 117504 reads, while reading
    // the whole queue for each piece would take 36864 × 256 reads.
    constexpr long long numQueuesShown = numParameters * (blockSamples / pieceSamples);
    long long reads = 0;

    // pointReads is counted by the host queues themselves, so reads made by the component's own
    // reading are included too.
    for (const auto& queue : host.inChanges.queues)
        reads += queue->pointReads;

    EXPECT_LE (reads, 3 * numPoints + 3 * numQueuesShown);
}

TEST (Vst3BlockSplitter, TakesTheSampleSizeFromTheSetupNotFromTheBlock)
{
    // JUCE's component reads its buffers with the sample size it was set up for, whatever a
    // block says; the pieces must lie where it reads them.
    struct Case
    {
        int32 setUpFor;
        int32 blockSays;
        size_t bytesPerSample;
    };

    // Sample32 takes 4 bytes and Sample64 takes 8, so the second piece must start 2048 or 4096
    // bytes into the channel.
    for (const auto& c : { Case{ kSample32, kSample64, sizeof (Sample32) },
                           Case{ kSample64, kSample32, sizeof (Sample64) },
                           Case{ kSample32, kSample32, sizeof (Sample32) } })
    {
        SCOPED_TRACE ("set up for " + std::to_string (c.setUpFor) + ", block says "
                      + std::to_string (c.blockSays));
        constexpr int32 blockSamples = 1300;
        // 2600 floats are 10400 bytes, exactly 1300 samples of 8 bytes.
        HostBlock host (blockSamples * 2); // room for the block in either size
        host.data.numSamples = blockSamples;
        host.data.symbolicSampleSize = c.blockSays;

        BlockSplitter splitter;
        splitter.setSampleSize (c.setUpFor);
        std::vector<size_t> inputStarts, outputStarts;

        const auto result = splitter.process (
            host.data, 512,
            [&] (ProcessData& piece)
            {
                // Where the piece's second channel starts, in bytes into the block's.
                const auto bytesInto = [] (const AudioBusBuffers& pieceBus, float* blockChannel)
                {
                    // channelBuffers32 and channelBuffers64 share storage in AudioBusBuffers, so
                    // the 32-bit member gives the piece's address in either sample size.
                    return (size_t) (reinterpret_cast<char*> (pieceBus.channelBuffers32[1])
                                     - reinterpret_cast<char*> (blockChannel));
                };

                inputStarts.push_back (bytesInto (piece.inputs[0], host.inputChannels[1]));
                outputStarts.push_back (bytesInto (piece.outputs[0], host.outputChannels[1]));
                // The piece must also tell the component the size it was set up for, not the one
                // the block states.
                EXPECT_EQ (piece.symbolicSampleSize, c.setUpFor);
                return kResultOk;
            });

        EXPECT_EQ (result, kResultOk);
        const std::vector<size_t> expected{ 0, 512 * c.bytesPerSample, 1024 * c.bytesPerSample };
        EXPECT_EQ (inputStarts, expected);
        EXPECT_EQ (outputStarts, expected);
    }
}

TEST (Vst3BlockSplitter, ARefusedBlockIsSilencedInTheSampleSizeOfTheSetup)
{
    // A 32-bit block that says 64: silenced as 32-bit, and nothing past its end.
    constexpr int32 blockSamples = 1024;
    // The buffer is twice the block length, so anything written past the block's end would show.
    HostBlock host (2 * blockSamples);
    host.data.numSamples = blockSamples;
    host.data.symbolicSampleSize = kSample64;
    // One bus more than the splitter holds forces the refusal.
    std::vector<AudioBusBuffers> manyBuses (BlockSplitter::maxBuses + 1, host.outBus);
    host.data.outputs = manyBuses.data();
    host.data.numOutputs = (int32) manyBuses.size();
    std::fill (host.output[0].begin(), host.output[0].end(), 1.0f);

    BlockSplitter splitter;
    EXPECT_EQ (splitter.process (host.data, 512, [] (ProcessData&) { return kResultOk; }), kResultFalse);

    // With no setSampleSize call, only the first 1024 floats are zeroed. Zeroing 1024 samples of
    // 64 bits would have cleared all 2048 floats.
    std::vector<float> expected (2 * blockSamples, 1.0f);
    std::fill_n (expected.begin(), blockSamples, 0.0f);
    EXPECT_EQ (host.output[0], expected);
}

TEST (Vst3BlockSplitter, APieceTheComponentRefusesEndsTheBlockInSilence)
{
    // The pieces before it keep what the component made of them; from the refused piece on (of
    // which the component may have written anything or nothing) the block is silent, and a
    // channel is flagged silent when every piece the component did process left it silent.
    struct Case
    {
        // A 2000-sample block splits into 512, 512, 512 and 464.
        int refusedPiece; ///< counted from 1
        int32 silentFrom;
        uint64 flags;
    };

    // Worked rows: refusing piece 3 keeps pieces 1 and 2, so silence starts at 1024. Refusing
    // piece 1 keeps nothing, so every channel is flagged silent (0b11). Refusing piece 4 keeps 0
    // to 1535.
    for (const auto& c : { Case{ 3, 1024, 0b01 }, Case{ 1, 0, 0b11 }, Case{ 4, 1536, 0b01 } })
    {
        SCOPED_TRACE ("refused piece " + std::to_string (c.refusedPiece));
        constexpr int32 blockSamples = 2000;
        // The output is pre-filled with -1.0 over twice the block length, so writes past the
        // block's end would show.
        HostBlock host (2 * blockSamples);
        host.data.numSamples = blockSamples;

        for (auto& channel : host.output)
            std::fill (channel.begin(), channel.end(), -1.0f);

        BlockSplitter splitter;
        int calls = 0;

        const auto result = splitter.process (host.data, 512,
                                              [&] (ProcessData& piece)
                                              {
                                                  // Channel 0 silent, channel 1 sounding.
                                                  piece.outputs[0].silenceFlags = 0b01;

                                                  for (int32 ch = 0; ch < 2; ++ch)
                                                      std::copy_n (piece.inputs[0].channelBuffers32[ch],
                                                                   piece.numSamples,
                                                                   piece.outputs[0].channelBuffers32[ch]);

                                                  return ++calls == c.refusedPiece ? kResultFalse : kResultOk;
                                              });

        EXPECT_EQ (result, kResultFalse);
        EXPECT_EQ (calls, c.refusedPiece);
        // Only the pieces that were processed count: they all left channel 0 silent and channel 1
        // sounding.
        EXPECT_EQ (host.outBus.silenceFlags, c.flags);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto expected = host.input[ch];
            // The processed pieces keep their copy of the input, and from the refused piece to the
            // block's end there is only silence.
            std::fill (expected.begin() + c.silentFrom, expected.begin() + blockSamples, 0.0f);
            std::fill (expected.begin() + blockSamples, expected.end(), -1.0f); // past the block
            EXPECT_EQ (host.output[ch], expected) << "channel " << ch;
        }
    }
}

} // namespace
} // namespace vantorel::vst3
