#pragma once

#include "Vst3PieceSpan.h"

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>

namespace vantorel::vst3
{

/** One of the host's parameter queues as one piece of a split block sees it: the points that
    fall within the piece, their offsets counted from the piece's start; a point added lands in
    the host's queue at its place in the whole block. Audio thread; allocates nothing. */
class PieceParamValueQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
    /** Shows the host's queue for the piece of `length` samples from `start` in the block. */
    void show (Steinberg::Vst::IParamValueQueue& hostQueue,
               Steinberg::int32 start,
               Steinberg::int32 length) noexcept;

    Steinberg::Vst::IParamValueQueue* host() const noexcept { return hostQueue; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override;
    Steinberg::int32 PLUGIN_API getPointCount() override;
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
    /** The host's index of the piece's `index`th point, or -1. */
    Steinberg::int32 hostIndexOf (Steinberg::int32 index) const;
    /** How many of the host's points before `hostIndex` fall within the piece. */
    Steinberg::int32 pointsInPieceBefore (Steinberg::int32 hostIndex) const;

    Steinberg::Vst::IParamValueQueue* hostQueue = nullptr;
    PieceSpan span;
};

/** The host's parameter changes (input or output) as one piece of a split block sees them: the
    queues with a point within the piece, each shown as a PieceParamValueQueue; a queue added
    is added to the host's. Audio thread; allocates nothing. */
class PieceParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    /** More queues than any of our plug-ins has parameters (a host sends one per parameter);
        a piece shows no more than this many. */
    static constexpr int maxQueues = 512;

    /** Shows the host's changes for the piece of `length` samples from `start` in the block. */
    void show (Steinberg::Vst::IParameterChanges& hostChanges,
               Steinberg::int32 start,
               Steinberg::int32 length) noexcept;

    Steinberg::int32 PLUGIN_API getParameterCount() override { return numQueues; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    /** Shows the host's queue as the piece's next one; its index, or -1 when all are in use. */
    Steinberg::int32 showQueue (Steinberg::Vst::IParamValueQueue& hostQueue) noexcept;

    Steinberg::Vst::IParameterChanges* hostChanges = nullptr;
    PieceSpan span;
    std::array<PieceParamValueQueue, maxQueues> queues;
    Steinberg::int32 numQueues = 0;
};

} // namespace vantorel::vst3
