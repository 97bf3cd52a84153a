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

/** Under ThreadSanitizer the window manager drops or misroutes some synthesised key presses and
    clicks to dialogs, whatever the wait; tests that drive dialogs by real input skip themselves
    there (the Release and AddressSanitizer runs keep them). */
#if defined(__SANITIZE_THREAD__)
constexpr bool synthesisedInputIsReliable = false;
#else
constexpr bool synthesisedInputIsReliable = true;
#endif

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
    }

    return true;
}

/** Runs the message loop for this long (for "nothing happens" checks). */
inline void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

} // namespace vantorel::test
