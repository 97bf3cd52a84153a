#pragma once

#include "support/MessagePump.h"
#include "support/ScreenReader.h"
#include "support/VirtualDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>


namespace vantorel::test
{

/** Runs xdotool with these arguments while the message loop keeps running (xdotool waits on
    our windows); true when it finished with success. */
inline bool runXdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess xdotool;
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);

    if (! xdotool.start (command, 0))
        return false;

    // Asked again after the child was collected, JUCE's isRunning() finds no child and records
    // an exit code of 0, which would hide a failed xdotool: so it is asked only until it is done.
    bool finished = false;
    pumpUntil ([&] { return finished = ! xdotool.isRunning(); });
    return finished && xdotool.getExitCode() == 0;
}

inline juce::String windowIdOf (juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? juce::String (static_cast<juce::uint64> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle())))
                           : juce::String();
}

/** The window's X id once the X server shows it where JUCE has laid it out, or empty if it
    never does. JUCE counts a window as showing, and places and sizes it, as soon as it has asked
    for that; with a window manager the window appears, and takes the place and size asked for,
    only once the manager has handled each request, a moment later (longer on a loaded machine).
    Until it appears it cannot take the focus, and a click there lands on whatever is beneath;
    while it still has an earlier place or size, a click at the place JUCE knows misses. A user
    only clicks what is on screen. */
inline juce::String settledWindowIdOf (juce::Component& window)
{
    const ScreenReader screen;
    const auto id = windowIdOf (window);
    const auto settled = [&]
    { return screen.viewableArea (static_cast<juce::uint64> (id.getLargeIntValue())) == window.getScreenBounds(); };
    return id.isNotEmpty() && pumpUntil (settled) ? id : juce::String();
}

/** Types one key (an X key name: "Return", "Escape") into the window once it is on screen (JUCE
    drops some keys sent to a window not yet there). The key is sent to the window itself, so
    the window manager moving the focus elsewhere meanwhile cannot lose it; JUCE hands it to the
    modal window as it would a key typed by the user. */
inline bool pressKey (juce::Component& window, const juce::String& keyName)
{
    const auto id = settledWindowIdOf (window);
    return id.isNotEmpty() && runXdotool ({ "key", "--window", id, keyName });
}

/** Types one key (an X key name) as the keyboard does: it goes to whichever window holds the
    keyboard focus. */
inline bool typeKey (const juce::String& keyName)
{
    return runXdotool ({ "key", keyName });
}

/** Closes a dialog window with a key and waits until the window is gone. On a loaded machine a
    key typed while the window manager is still settling a newly mapped window can be lost, as
    it can be for a user, who then presses it again: so does this, a few times. A dialog acts on
    its first answer only, so a key that was merely slow does no harm. */
inline bool closeWithKey (juce::Component& window, const juce::String& keyName)
{
    constexpr int attempts = 3, waitPerAttemptMs = uiWaitMs / attempts;
    juce::Component::SafePointer<juce::Component> open (&window);

    for (int i = 0; i < attempts && open != nullptr; ++i)
        if (pressKey (*open, keyName))
            pumpUntil ([&] { return open == nullptr; }, waitPerAttemptMs);

    return open == nullptr;
}

/** Clicks the middle of a component with the pointer, as a user would: once its window is on
    screen where JUCE laid it out, the window is raised and focused, the pointer moves there relative to the window
    (wherever the window manager has placed it) and the button is pressed and released. */
inline bool clickOn (juce::Component& component)
{
    auto* window = component.getTopLevelComponent();
    const auto id = settledWindowIdOf (*window);
    const auto centre = window->getLocalPoint (&component, component.getLocalBounds().getCentre());

    return id.isNotEmpty()
           && runXdotool ({ "windowraise", id, "windowfocus", "--sync", id, "mousemove", "--window", id,
                            juce::String (centre.x), juce::String (centre.y), "click", "1" });
}

/** True when the screen shows the window as it paints itself: nearly every pixel inside its
    border, read back from the X server, matches the window's own rendering. A window that is
    mapped but not painted shows what was behind it instead. */
inline bool screenShows (const ScreenReader& screen, juce::Component& window)
{
    constexpr int borderPx = 4, channelTolerance = 16;
    constexpr double matchingShare = 0.9;

    const auto inside = window.getLocalBounds().reduced (borderPx);
    const auto onScreen = screen.grab (window.localAreaToGlobal (inside));
    const auto painted = window.createComponentSnapshot (inside, true, 1.0f);

    if (! onScreen.isValid() || onScreen.getBounds() != painted.getBounds())
        return false;

    int matching = 0;

    for (int y = 0; y < painted.getHeight(); ++y)
        for (int x = 0; x < painted.getWidth(); ++x)
        {
            const auto a = onScreen.getPixelAt (x, y), b = painted.getPixelAt (x, y);
            matching += std::abs (a.getRed() - b.getRed()) <= channelTolerance
                        && std::abs (a.getGreen() - b.getGreen()) <= channelTolerance
                        && std::abs (a.getBlue() - b.getBlue()) <= channelTolerance;
        }

    return matching >= matchingShare * painted.getWidth() * painted.getHeight();
}

/** True when the window receives what the keyboard types. */
inline bool holdsKeyboard (const ScreenReader& screen, juce::Component& window)
{
    const auto id = windowIdOf (window);
    return id.isNotEmpty() && juce::String (screen.focusedWindow()) == id;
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
