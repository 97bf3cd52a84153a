#pragma once

#include "Vst3PieceSpan.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>

namespace vantorel::vst3
{

/** One of the host's parameter queues as one piece of a split block sees it: the points that
    fall within the piece, their offsets counted from the piece's start; a point added lands in
    the host's queue at its place in the whole block. A point before the block's start counts as
    at its first sample and one at or past its end as at its last, so that none is lost: JUCE's
    component takes a queue's last point in a block whatever its offset.

    The host keeps a queue's points in the order of their offsets (the format asks it to), so a
    piece's points are one run of the host's: the queue keeps where that run lies and never
    searches the whole queue. Audio thread; allocates nothing. */
class PieceParamValueQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
    /** Shows the host's queue for the piece, looking for its points from the host's point
        `from` on (no later than the piece's first point: where the piece before ended, or 0).
        Answers where the piece's points end, for the next piece to look from. */
    Steinberg::int32 show (Steinberg::Vst::IParamValueQueue& hostQueue,
                           const PieceSpan& piece,
                           Steinberg::int32 from) noexcept;

    Steinberg::Vst::IParamValueQueue* host() const noexcept { return hostQueue; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override;
    Steinberg::int32 PLUGIN_API getPointCount() override { return numPoints; }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index,
                                            Steinberg::int32& sampleOffset,
                                            Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset,
                                            Steinberg::Vst::ParamValue value,
                                            Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Steinberg::Vst::IParamValueQueue* hostQueue = nullptr;
    PieceSpan span;
    Steinberg::int32 firstPoint = 0; ///< the host's index of the piece's first point
    Steinberg::int32 numPoints = 0;
};

/** The host's parameter changes (input or output) as one piece of a split block sees them: the
    queues with a point within the piece, each shown as a PieceParamValueQueue; a queue added
    is added to the host's. The pieces of a block are shown in order from its start, each queue
    taking up its points where the piece before left it. Audio thread; allocates nothing. */
class PieceParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    /** More queues than any of our plug-ins has parameters (a host sends one per parameter);
        a piece shows those of the host's first this many. */
    static constexpr int maxQueues = 512;

    /** Shows the host's changes for the piece; a piece that starts the block starts afresh. */
    void show (Steinberg::Vst::IParameterChanges& hostChanges, const PieceSpan& piece) noexcept;

    Steinberg::int32 PLUGIN_API getParameterCount() override { return numQueues; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    /** Shows the host's queue of index `hostIndex` as the piece's next one; its index in the
        piece, or -1 when all are in use. */
    Steinberg::int32 showQueue (Steinberg::int32 hostIndex,
                                Steinberg::Vst::IParamValueQueue& hostQueue) noexcept;

    Steinberg::Vst::IParameterChanges* hostChanges = nullptr;
    PieceSpan span;
    std::array<PieceParamValueQueue, maxQueues> queues;
    Steinberg::int32 numQueues = 0;
    /** For each of the host's queues (by its index), where the last piece's points ended. */
    std::array<Steinberg::int32, maxQueues> pointsFrom{};
};

} // namespace vantorel::vst3
