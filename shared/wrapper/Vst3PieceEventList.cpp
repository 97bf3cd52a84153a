/*
 * Shows the host's event list to one piece of a split block without copying it. Counts and indices
 * cover only events whose block offset the span holds. show must come first, since hostEvents
 * starts null.
 */
#include "Vst3PieceEventList.h"

#include "Vst3LentObject.h"

namespace vantorel::vst3
{
using namespace Steinberg;
using namespace Steinberg::Vst;

void PieceEventList::show (IEventList& events, const PieceSpan& piece) noexcept
{
    hostEvents = &events;
    span = piece;
}

int32 PLUGIN_API PieceEventList::getEventCount()
{
    const auto numEvents = hostEvents->getEventCount();
    int32 count = 0;

    // Each call rescans the host's whole list; events it fails to hand over are not counted. Span
    // 64..128, events at 10, 70, 130: count 1.
    for (int32 i = 0; i < numEvents; ++i)
        if (Event e{}; hostEvents->getEvent (i, e) == kResultOk && span.holds (e.sampleOffset))
            ++count;

    return count;
}

tresult PLUGIN_API PieceEventList::getEvent (int32 index, Event& e)
{
    const auto numEvents = hostEvents->getEventCount();

    // seen advances only for events in the piece, thanks to short-circuiting. Events at 10, 70,
    // 100, span from 64: index 1 gives the one at 100, offset 36.
    for (int32 i = 0, seen = 0; i < numEvents && index >= 0; ++i)
    {
        if (Event hostEvent{};
            hostEvents->getEvent (i, hostEvent) == kResultOk && span.holds (hostEvent.sampleOffset) && seen++ == index)
        {
            e = hostEvent;
            e.sampleOffset -= span.start;
            return kResultOk;
        }
    }

    // A negative index, or one past the piece's count.
    return kInvalidArgument;
}

tresult PLUGIN_API PieceEventList::addEvent (Event& e)
{
    auto inBlock = e;
    // Undoes getEvent's rebasing, so the host gets a block offset.
    inBlock.sampleOffset += span.start;
    return hostEvents->addEvent (inBlock);
}

tresult PLUGIN_API PieceEventList::queryInterface (const TUID iid, void** obj)
{
    return answerLentInterface (this, iid, IEventList_iid, obj);
}

} // namespace vantorel::vst3
