#include "MessagePump.h"

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's Linux run loop step; public in the library but not declared in its headers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vantorel::testhost
{
namespace
{
// A bound so that a plug-in that keeps posting messages cannot stall the host.
constexpr int mostMessagesPerCall = 10000;
} // namespace

void deliverPendingMessages()
{
    for (int i = 0; i < mostMessagesPerCall; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            return;
}

void deliverMessagesFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

} // namespace vantorel::testhost
