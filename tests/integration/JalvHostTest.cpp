// The Machine's LV2 build in Debian's jalv, with its editor on a virtual display and JACK's
// dummy driver: it loads, shows its UI inside the host, runs and quits cleanly.

#include "support/TestHost.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <csignal>
#include <optional>
#include <sstream>
#include <thread>

namespace vantorel::integration
{
namespace
{
// Generous bounds: on a loaded two-core machine the servers and the host start and stop slowly.
constexpr int startTimeoutMs = 30000;
constexpr int pollIntervalMs = 100;
constexpr int runningTimeMs = 1000;
constexpr int quitTimeoutMs = 15000;
// jack_lsp and xwininfo answer at once; one that hangs (a JACK client has stayed blocked on a
// lock inside its library for minutes) is killed and asked again.
constexpr int probeTimeoutMs = 5000;
// The Machine's editor has a fixed size.
constexpr int editorWidth = 700;
constexpr int editorHeight = 612;
// X window ids carry the creating client's id in the bits above these.
constexpr unsigned long xResourceIdMask = 0x1fffff;

struct Tools
{
    std::string xvfb = VANTOREL_XVFB;
    std::string openbox = VANTOREL_OPENBOX;
    std::string jackd = VANTOREL_JACKD;
    std::string jackLsp = VANTOREL_JACK_LSP;
    std::string jalv = VANTOREL_JALV_GTK3;
    std::string xwininfo = VANTOREL_XWININFO;

    std::string missing() const
    {
        for (const auto* tool : { &xvfb, &openbox, &jackd, &jackLsp, &jalv, &xwininfo })
            if (tool->empty())
                return "a tool is not installed (Xvfb, openbox, jackd, jack_lsp, jalv.gtk3, xwininfo)";

        return {};
    }
};

struct XWindow
{
    unsigned long id = 0;
    int width = 0;
    int height = 0;
};

/** The windows below the top-level window with this title, from `xwininfo -root -tree`. */
std::vector<XWindow> windowsUnder (const std::string& tree, const std::string& title, XWindow& top)
{
    std::vector<XWindow> found;
    std::istringstream lines (tree);
    std::string line;
    size_t topIndent = std::string::npos;

    const auto parse = [] (const std::string& text)
    {
        XWindow window;
        std::istringstream fields (text);
        std::string id;
        fields >> id;
        window.id = std::strtoul (id.c_str(), nullptr, 16);
        const auto size =
            text.find_first_of ("0123456789", text.rfind (")") == std::string::npos ? 0 : text.rfind (")"));

        if (size != std::string::npos)
            std::sscanf (text.c_str() + size, "%dx%d", &window.width, &window.height);

        return window;
    };

    while (std::getline (lines, line))
    {
        const auto indent = line.find_first_not_of (' ');

        if (indent == std::string::npos || line.compare (indent, 2, "0x") != 0)
            continue;

        if (topIndent == std::string::npos)
        {
            if (line.find ("\"" + title + "\"") != std::string::npos)
            {
                topIndent = indent;
                top = parse (line.substr (indent));
            }

            continue;
        }

        if (indent <= topIndent)
            break;

        found.push_back (parse (line.substr (indent)));
    }

    return found;
}

TEST (MachineInJalv, ShowsItsEditorRunsAndQuitsCleanly)
{
    const Tools tools;

    if (const auto missing = tools.missing(); ! missing.empty())
        GTEST_SKIP() << missing;

    // Xvfb with openbox: without a window manager JUCE's windows fail on Xvfb.
    const test::VirtualDisplay virtualDisplay;
    ASSERT_FALSE (virtualDisplay.name().empty()) << virtualDisplay.problem();
    const auto display = virtualDisplay.name();

    const auto jackServer = "vantorel-test-" + std::to_string (getpid());
    const std::map<std::string, std::string> jackEnvironment{ { "JACK_DEFAULT_SERVER", jackServer },
                                                              { "JACK_NO_START_SERVER", "1" },
                                                              { "JACK_NO_AUDIO_RESERVATION", "1" } };
    BackgroundProcess jack (tools.jackd,
                            { "-n", jackServer, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256" },
                            jackEnvironment);
    const auto listPorts = [&] { return runProcess (tools.jackLsp, {}, jackEnvironment, probeTimeoutMs); };
    ASSERT_TRUE (waitFor ([&] { return listPorts().exitCode == 0; }, startTimeoutMs, pollIntervalMs))
        << "jackd did not start";

    auto hostEnvironment = jackEnvironment;
    hostEnvironment["DISPLAY"] = display;
    hostEnvironment["LV2_PATH"] = machineLv2Folder();
    BackgroundProcess jalv (tools.jalv, { machineLv2Uri() }, hostEnvironment);

    const auto portsUp = waitFor (
        [&] { return listPorts().out.find ("Vantorel Machine:audio_out_2") != std::string::npos; },
        startTimeoutMs, pollIntervalMs);
    ASSERT_TRUE (portsUp) << "the plug-in's ports never appeared: "
                          << describe (jalv.stop (SIGKILL, quitTimeoutMs));

    // The editor is a window of the plug-in's own X connection inside the host's window.
    const std::map<std::string, std::string> displayEnvironment{ { "DISPLAY", display } };
    const auto windowTree = [&]
    { return runProcess (tools.xwininfo, { "-root", "-tree" }, displayEnvironment, probeTimeoutMs).out; };
    XWindow top;
    std::vector<XWindow> inside;
    const auto editorShown = waitFor (
        [&]
        {
            inside = windowsUnder (windowTree(), "Vantorel Machine", top);
            return std::any_of (inside.begin(), inside.end(),
                                [&] (const XWindow& w)
                                {
                                    return (w.id & ~xResourceIdMask) != (top.id & ~xResourceIdMask) &&
                                           w.width == editorWidth && w.height == editorHeight;
                                });
        },
        startTimeoutMs, pollIntervalMs);
    EXPECT_TRUE (editorShown) << "no 700 x 612 editor window inside jalv's window";

    std::this_thread::sleep_for (std::chrono::milliseconds (runningTimeMs));
    ASSERT_TRUE (jalv.isRunning()) << "jalv ended while running";

    const auto quit = jalv.stop (SIGINT, quitTimeoutMs);
    EXPECT_FALSE (quit.crashed) << describe (quit);
    EXPECT_EQ (quit.exitCode, 0) << describe (quit);
    EXPECT_NE ((quit.out + quit.err).find (machineLv2Uri() + ":UI"), std::string::npos)
        << "jalv chose another UI: " << describe (quit);
}

} // namespace
} // namespace vantorel::integration
