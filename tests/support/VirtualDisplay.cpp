#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>

namespace vantorel::test
{
namespace
{
// Generous bounds: on a loaded two-core machine the servers start slowly.
constexpr int startTimeoutMs = 30000;
constexpr int pollIntervalMs = 20;
constexpr int probeTimeoutMs = 5000;
constexpr int stopTimeoutMs = 5000;

const std::string xvfbPath = VANTOREL_XVFB;
const std::string openboxPath = VANTOREL_OPENBOX;
const std::string xpropPath = VANTOREL_XPROP;

/** Reads the display number that Xvfb writes to its -displayfd descriptor. */
std::optional<std::string> readDisplay (int descriptor)
{
    std::string number;
    pollfd readable { descriptor, POLLIN, 0 };

    while (poll (&readable, 1, startTimeoutMs) > 0)
    {
        char c = 0;

        if (read (descriptor, &c, 1) != 1 || c == '\n')
            break;

        number += c;
    }

    if (number.empty())
        return std::nullopt;

    return ":" + number;
}

/** True once a window manager has announced itself on the display's root window. */
bool windowManagerRunning (const std::string& display)
{
    const auto result = runProcess (xpropPath, { "-root", "_NET_SUPPORTING_WM_CHECK" }, { { "DISPLAY", display } },
                                    probeTimeoutMs);
    return result.exitCode == 0 && result.out.find ("window id") != std::string::npos;
}
} // namespace

VirtualDisplay::VirtualDisplay()
{
    if (xvfbPath.empty() || openboxPath.empty() || xpropPath.empty())
    {
        failure = "a tool is not installed (Xvfb, openbox, xprop)";
        return;
    }

    // Well above the display numbers a desktop or a program without DISPLAY uses (JUCE falls
    // back to ":0"), so no other process lands on it and fails when it stops.
    constexpr int firstDisplay = 200;
    constexpr int displayRange = 700;
    constexpr int attempts = 10;
    constexpr int attemptStride = 37;

    for (int attempt = 0; attempt < attempts && display.empty(); ++attempt)
    {
        const auto number = firstDisplay + (getpid() + attempt * attemptStride) % displayRange;
        int readyPipe[2];

        if (pipe2 (readyPipe, O_CLOEXEC) != 0)
            break;

        // With -displayfd, Xvfb writes the display number there once it accepts clients.
        auto process = std::make_unique<BackgroundProcess> (
            xvfbPath,
            std::vector<std::string> { ":" + std::to_string (number), "-displayfd", "3", "-screen", "0",
                                       "1280x800x24", "-nolisten", "tcp" },
            std::map<std::string, std::string> {}, readyPipe[1]);
        close (readyPipe[1]);
        const auto started = readDisplay (readyPipe[0]);
        close (readyPipe[0]);

        if (started.has_value())
        {
            server = std::move (process);
            display = *started;
        }
    }

    if (display.empty())
    {
        failure = "Xvfb did not start";
        return;
    }

    windowManager = std::make_unique<BackgroundProcess> (openboxPath, std::vector<std::string> {},
                                                         std::map<std::string, std::string> { { "DISPLAY", display } });

    if (! waitFor ([this] { return windowManagerRunning (display); }, startTimeoutMs, pollIntervalMs))
    {
        failure = "openbox did not start";
        display.clear();
    }
}

VirtualDisplay::~VirtualDisplay()
{
    if (windowManager != nullptr)
        windowManager->stop (SIGTERM, stopTimeoutMs);

    if (server != nullptr)
        server->stop (SIGTERM, stopTimeoutMs);
}

std::string useProcessVirtualDisplay()
{
    // Lives until the process ends, after JUCE has closed its connection in main.
    static const VirtualDisplay processDisplay;

    if (processDisplay.name().empty())
        return processDisplay.problem();

    setenv ("DISPLAY", processDisplay.name().c_str(), 1);
    return {};
}

} // namespace vantorel::test
