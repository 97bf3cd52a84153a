/*
 * Shows the host's parameter changes to one piece of a split block. Each host queue becomes the
 * run of its points whose clamped offsets fall in the span. pointsFrom keeps, per host queue
 * index, where the previous piece's run ended. So pieces must be shown in order from the block's
 * start, and only a piece at offset 0 resets that state.
 */
#include "Vst3PieceParameterChanges.h"

#include "Vst3LentObject.h"

#include <limits>

namespace vantorel::vst3
{
using namespace Steinberg;
using namespace Steinberg::Vst;

int32 PieceParamValueQueue::show (IParamValueQueue& queue, const PieceSpan& piece, int32 from) noexcept
{
    hostQueue = &queue;
    span = piece;

    // A point the host cannot hand over ends the run, as if it lay past the block.
    const auto blockOffsetOf = [&queue, &piece] (int32 hostIndex)
    {
        int32 offset = 0;
        ParamValue value = 0.0;
        // Clamping puts a point at -5 on sample 0, in the first piece, and one at 600 in a
        // 512-sample block on 511, in the last piece.
        return queue.getPoint (hostIndex, offset, value) == kResultOk ? piece.intoBlock (offset)
                                                                      : std::numeric_limits<int32>::max();
    };

    const auto hostPoints = queue.getPointCount();

    firstPoint = std::max (from, 0);

    // Block 512 split at 256, points at 100 and 300: the first piece gets host point 0 and answers
    // 1; the second starts from 1 and gets point 1.
    while (firstPoint < hostPoints && blockOffsetOf (firstPoint) < span.start)
        ++firstPoint;

    numPoints = 0;

    while (firstPoint + numPoints < hostPoints && blockOffsetOf (firstPoint + numPoints) < span.end())
        ++numPoints;

    return firstPoint + numPoints;
}

ParamID PLUGIN_API PieceParamValueQueue::getParameterId()
{
    return hostQueue->getParameterId();
}

tresult PLUGIN_API PieceParamValueQueue::getPoint (int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= numPoints
        || hostQueue->getPoint (firstPoint + index, sampleOffset, value) != kResultOk)
        return kInvalidArgument;

    // Host offset 300 in a piece starting at 256 becomes 44; -5 in the first piece becomes 0.
    sampleOffset = span.intoBlock (sampleOffset) - span.start;
    return kResultOk;
}

tresult PLUGIN_API PieceParamValueQueue::addPoint (int32 sampleOffset, ParamValue value, int32& index)
{
    int32 hostIndex = 0;

    // The piece's offset goes back to a block offset before the host sees it.
    if (const auto result = hostQueue->addPoint (span.start + sampleOffset, value, hostIndex);
        result != kResultOk)
        return result;

    // The host's points from the new one on have moved along: find the piece's run again.
    show (*hostQueue, span, std::min (firstPoint, hostIndex));

    // The piece's index of the new point: how many of the piece's points the host keeps before it.
    index = std::min (std::max (hostIndex - firstPoint, 0), numPoints);
    return kResultOk;
}

tresult PLUGIN_API PieceParamValueQueue::queryInterface (const TUID iid, void** obj)
{
    return answerLentInterface (this, iid, IParamValueQueue_iid, obj);
}

void PieceParameterChanges::show (IParameterChanges& changes, const PieceSpan& piece) noexcept
{
    hostChanges = &changes;
    span = piece;
    // Queue slots are reused per piece; only the first numQueues are live.
    numQueues = 0;

    // Later pieces carry on from pointsFrom as the piece before left it.
    if (span.start == 0)
        pointsFrom.fill (0);

    // Host queues past maxQueues are never shown.
    const auto numHostQueues = std::min (changes.getParameterCount(), (int32) maxQueues);

    for (int32 i = 0; i < numHostQueues; ++i)
    {
        if (auto* hostQueue = changes.getParameterData (i))
        {
            // A queue with no points in the piece gives its slot back, but pointsFrom has still
            // moved on for the next piece.
            const auto shown = showQueue (i, *hostQueue);

            // Only queues with a point in the piece: the others change nothing in it.
            if (shown >= 0 && queues[(size_t) shown].getPointCount() == 0)
                --numQueues;
        }
    }
}

int32 PieceParameterChanges::showQueue (int32 hostIndex, IParamValueQueue& hostQueue) noexcept
{
    if (numQueues >= maxQueues)
        return -1;

    // The host index is below maxQueues: show caps it, and addParameterData checks it.
    auto& from = pointsFrom[(size_t) hostIndex];
    from = queues[(size_t) numQueues].show (hostQueue, span, from);
    return numQueues++;
}

IParamValueQueue* PLUGIN_API PieceParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < numQueues ? &queues[(size_t) index] : nullptr;
}

IParamValueQueue* PLUGIN_API PieceParameterChanges::addParameterData (const ParamID& id, int32& index)
{
    int32 hostIndex = 0;
    auto* hostQueue = hostChanges->addParameterData (id, hostIndex);

    // A host index outside pointsFrom cannot be tracked, so the queue is refused.
    if (hostQueue == nullptr || hostIndex < 0 || hostIndex >= maxQueues)
        return nullptr;

    // A queue already shown for this piece is answered again rather than shown twice.
    for (index = 0; index < numQueues; ++index)
        if (queues[(size_t) index].host() == hostQueue)
            return &queues[(size_t) index];

    index = showQueue (hostIndex, *hostQueue);
    return index >= 0 ? &queues[(size_t) index] : nullptr;
}

tresult PLUGIN_API PieceParameterChanges::queryInterface (const TUID iid, void** obj)
{
    return answerLentInterface (this, iid, IParameterChanges_iid, obj);
}

} // namespace vantorel::vst3
