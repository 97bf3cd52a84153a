#include "Vst3PieceParameterChanges.h"

#include "Vst3LentObject.h"

namespace vantorel::vst3
{
using namespace Steinberg;
using namespace Steinberg::Vst;

void PieceParamValueQueue::show (IParamValueQueue& queue, int32 pieceStart, int32 pieceLength) noexcept
{
    hostQueue = &queue;
    span = { pieceStart, pieceLength };
}

int32 PieceParamValueQueue::hostIndexOf (int32 index) const
{
    const auto numPoints = hostQueue->getPointCount();

    for (int32 i = 0, seen = 0; i < numPoints; ++i)
    {
        int32 offset = 0;
        ParamValue value = 0.0;

        if (hostQueue->getPoint (i, offset, value) == kResultOk && span.holds (offset) && seen++ == index)
            return i;
    }

    return -1;
}

int32 PieceParamValueQueue::pointsInPieceBefore (int32 hostIndex) const
{
    int32 count = 0;

    for (int32 i = 0; i < hostIndex; ++i)
    {
        int32 offset = 0;
        ParamValue value = 0.0;

        if (hostQueue->getPoint (i, offset, value) == kResultOk && span.holds (offset))
            ++count;
    }

    return count;
}

ParamID PLUGIN_API PieceParamValueQueue::getParameterId()
{
    return hostQueue->getParameterId();
}

int32 PLUGIN_API PieceParamValueQueue::getPointCount()
{
    return pointsInPieceBefore (hostQueue->getPointCount());
}

tresult PLUGIN_API PieceParamValueQueue::getPoint (int32 index, int32& sampleOffset, ParamValue& value)
{
    const auto hostIndex = index >= 0 ? hostIndexOf (index) : -1;

    if (hostIndex < 0 || hostQueue->getPoint (hostIndex, sampleOffset, value) != kResultOk)
        return kInvalidArgument;

    sampleOffset -= span.start;
    return kResultOk;
}

tresult PLUGIN_API PieceParamValueQueue::addPoint (int32 sampleOffset, ParamValue value, int32& index)
{
    int32 hostIndex = 0;

    if (const auto result = hostQueue->addPoint (span.start + sampleOffset, value, hostIndex); result != kResultOk)
        return result;

    // The piece's index of the new point: how many of the piece's points the host keeps before it.
    index = pointsInPieceBefore (hostIndex);
    return kResultOk;
}

tresult PLUGIN_API PieceParamValueQueue::queryInterface (const TUID iid, void** obj)
{
    return answerLentInterface (this, iid, IParamValueQueue_iid, obj);
}

void PieceParameterChanges::show (IParameterChanges& changes, int32 pieceStart, int32 pieceLength) noexcept
{
    hostChanges = &changes;
    span = { pieceStart, pieceLength };
    numQueues = 0;

    const auto numHostQueues = changes.getParameterCount();

    for (int32 i = 0; i < numHostQueues && numQueues < maxQueues; ++i)
    {
        if (auto* hostQueue = changes.getParameterData (i))
        {
            const auto shown = showQueue (*hostQueue);

            // Only queues with a point in the piece: the others change nothing in it.
            if (queues[(size_t) shown].getPointCount() == 0)
                --numQueues;
        }
    }
}

int32 PieceParameterChanges::showQueue (IParamValueQueue& hostQueue) noexcept
{
    if (numQueues >= maxQueues)
        return -1;

    queues[(size_t) numQueues].show (hostQueue, span.start, span.length);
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

    if (hostQueue == nullptr)
        return nullptr;

    for (index = 0; index < numQueues; ++index)
        if (queues[(size_t) index].host() == hostQueue)
            return &queues[(size_t) index];

    index = showQueue (*hostQueue);
    return index >= 0 ? &queues[(size_t) index] : nullptr;
}

tresult PLUGIN_API PieceParameterChanges::queryInterface (const TUID iid, void** obj)
{
    return answerLentInterface (this, iid, IParameterChanges_iid, obj);
}

} // namespace vantorel::vst3
