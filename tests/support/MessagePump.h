#pragma once

#include <juce_events/juce_events.h>

namespace vantorel::test
{

// Bounds for waiting on timers, windows and child programs; a healthy run needs a fraction of
// them. Under a sanitizer everything, the window manager's answers included, comes far later.
#if VANTOREL_SANITIZED
constexpr int uiWaitMs = 60000;
#else
constexpr int uiWaitMs = 10000;
#endif

/** Hands JUCE the window events that Xlib has already read from the X server. JUCE reads X
    events only when the server's socket becomes readable; an event that Xlib read while waiting
    for a reply (a repaint's sync) waits in its queue until the next one arrives. A user's next
    key release or pointer move brings it; a test that sends one key and then waits brings
    nothing, so its waits call this. */
void dispatchQueuedWindowEvents();

/** Runs the message loop until the condition holds or the time is up; answers the condition. */
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = uiWaitMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        dispatchQueuedWindowEvents();
    }

    return true;
}

/** Runs the message loop for this long (for "nothing happens" checks). */
inline void pumpFor (int milliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        dispatchQueuedWindowEvents();
    }
}

} // namespace vantorel::test
