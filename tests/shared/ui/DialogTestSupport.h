#pragma once

#include "support/VirtualDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>

namespace vantorel::test
{

// Generous bounds for a loaded machine; a healthy run needs a fraction of them.
constexpr int windowWaitMs = 15000;

/** Runs the message loop until the condition holds or the time is up; answers the condition. */
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs = windowWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

/** Runs xdotool with these arguments while the message loop keeps running (xdotool waits on
    our windows); true when it finished with success. */
inline bool runXdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess xdotool;
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);

    if (! xdotool.start (command, 0))
        return false;

    pumpUntil ([&] { return ! xdotool.isRunning(); });
    return ! xdotool.isRunning() && xdotool.getExitCode() == 0;
}

inline juce::String windowIdOf (juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? juce::String (static_cast<juce::uint64> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle())))
                           : juce::String();
}

/** Gives the window the keyboard focus and types one key (an X key name: "Return", "Escape"),
    as a user would. */
inline bool pressKey (juce::Component& window, const juce::String& keyName)
{
    const auto id = windowIdOf (window);
    return id.isNotEmpty() && runXdotool ({ "windowfocus", "--sync", id, "key", keyName });
}

/** Clicks the middle of a component with the pointer, as a user would. */
inline bool clickOn (juce::Component& component)
{
    const auto centre = component.getScreenBounds().getCentre();
    return runXdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y), "click", "1" });
}

/** A stand-in for an editor: a window on the display that dialogs are associated with. */
struct EditorWindow : juce::Component
{
    EditorWindow()
    {
        setSize (700, 612);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }
};

/** The buttons of a window with this text, searched among its children. */
inline juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;

        if (auto* found = findButton (*child, text))
            return found;
    }

    return nullptr;
}

} // namespace vantorel::test

namespace vantorel::test
{

/** The alert windows on the desktop, newest last. */
inline std::vector<juce::AlertWindow*> openAlertWindows()
{
    std::vector<juce::AlertWindow*> windows;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            windows.push_back (window);

    return windows;
}

/** The open alert window with this title, or null. */
inline juce::AlertWindow* findAlertWindow (const juce::String& title)
{
    for (auto* window : openAlertWindows())
        if (window->getName() == title)
            return window;

    return nullptr;
}

} // namespace vantorel::test
