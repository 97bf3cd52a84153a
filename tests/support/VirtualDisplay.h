#pragma once

#include "ChildProcess.h"

#include <memory>
#include <string>

namespace vantorel::test
{

/** An Xvfb server with openbox on it (JUCE's windows need a window manager on Xvfb), on a
    display number well above those a desktop uses. Both are stopped when the object goes. */
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    /** Empty when the tools are missing or the server did not start. */
    const std::string& name() const noexcept { return display; }

    /** Why the display is not there, or empty when it is. */
    const std::string& problem() const noexcept { return failure; }

private:
    std::unique_ptr<BackgroundProcess> server;
    std::unique_ptr<BackgroundProcess> windowManager;
    std::string display;
    std::string failure;
};

/** Starts one virtual display for this test process (once) and points DISPLAY at it, so that
    JUCE opens its windows there. Call before the first window is made. Returns the reason
    when there is none (tools missing, server failed), or an empty string. */
std::string useProcessVirtualDisplay();

} // namespace vantorel::test
