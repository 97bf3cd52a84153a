// The LV2 builds in Debian's jalv, with their editors on a virtual display and JACK's dummy
// driver: the Machine loads, shows its UI inside the host, runs and quits cleanly; every product
// loads a session whose state is damaged, refuses the state and runs on.

#include "support/EchoBinaries.h"
#include "support/StateBlob.h"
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

/** Xvfb with openbox and a JACK server on its dummy driver, for jalv to run on. */
class JalvOnDummyJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = tools.missing(); ! missing.empty())
            GTEST_SKIP() << missing;

        // Xvfb with openbox: without a window manager JUCE's windows fail on Xvfb.
        virtualDisplay = std::make_unique<test::VirtualDisplay>();
        display = virtualDisplay->name();
        ASSERT_FALSE (display.empty()) << virtualDisplay->problem();

        const auto jackServer = "vantorel-test-" + std::to_string (getpid());
        jackEnvironment = { { "JACK_DEFAULT_SERVER", jackServer },
                            { "JACK_NO_START_SERVER", "1" },
                            { "JACK_NO_AUDIO_RESERVATION", "1" } };
        const std::vector<std::string> jackArguments { "-n", jackServer, "--no-realtime", "-d", "dummy",
                                                       "-r", "48000", "-p", "256" };
        jack = std::make_unique<BackgroundProcess> (tools.jackd, jackArguments, jackEnvironment);
        ASSERT_TRUE (waitFor ([&] { return listPorts().exitCode == 0; }, startTimeoutMs, pollIntervalMs))
            << "jackd did not start";
    }

    ProcessResult listPorts() const
    {
        return runProcess (tools.jackLsp, {}, jackEnvironment, probeTimeoutMs);
    }

    /** Whether the JACK port shows up before the start-up time is over. */
    bool waitForPort (const std::string& port) const
    {
        return waitFor ([&] { return listPorts().out.find (port) != std::string::npos; }, startTimeoutMs,
                        pollIntervalMs);
    }

    /** Starts jalv on the display and the server, looking for LV2 bundles in this folder only. */
    std::unique_ptr<BackgroundProcess> startJalv (const std::vector<std::string>& arguments,
                                                  const std::string& lv2Folder) const
    {
        auto environment = jackEnvironment;
        environment["DISPLAY"] = display;
        environment["LV2_PATH"] = lv2Folder;
        return std::make_unique<BackgroundProcess> (tools.jalv, arguments, environment);
    }

    const Tools tools;
    std::string display;

private:
    std::unique_ptr<test::VirtualDisplay> virtualDisplay;
    std::map<std::string, std::string> jackEnvironment;
    std::unique_ptr<BackgroundProcess> jack;
};

/** Lets jalv run a while, then quits it as a user does; expects it running till then and ending
    normally. What it printed is in the result. */
ProcessResult runOnAndQuit (BackgroundProcess& jalv)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (runningTimeMs));
    EXPECT_TRUE (jalv.isRunning()) << "jalv ended while running";

    const auto quit = jalv.stop (SIGINT, quitTimeoutMs);
    EXPECT_FALSE (quit.crashed) << describe (quit);
    EXPECT_EQ (quit.exitCode, 0) << describe (quit);
    return quit;
}

using MachineInJalv = JalvOnDummyJack;

TEST_F (MachineInJalv, ShowsItsEditorRunsAndQuitsCleanly)
{
    const auto jalvProcess = startJalv ({ machineLv2Uri() }, machineLv2Folder());
    auto& jalv = *jalvProcess;

    ASSERT_TRUE (waitForPort ("Vantorel Machine:audio_out_2"))
        << "the plug-in's ports never appeared: " << describe (jalv.stop (SIGKILL, quitTimeoutMs));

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

    const auto quit = runOnAndQuit (jalv);
    EXPECT_NE ((quit.out + quit.err).find (machineLv2Uri() + ":UI"), std::string::npos)
        << "jalv chose another UI: " << describe (quit);
}

struct Lv2Product
{
    std::string name;
    std::string uri;
    PluginBinary binary;
};

void PrintTo (const Lv2Product& product, std::ostream* out)
{
    *out << product.name;
}

std::vector<Lv2Product> lv2Products()
{
    return { { "Machine", machineLv2Uri(), machineLv2() },
             { "Compressor", compressorLv2Uri(), compressorLv2() },
             { "Echo", echoLv2Uri(), echoLv2() } };
}

/** A saved session's state of one plug-in instance as jalv loads it (-l FOLDER reads
    FOLDER/state.ttl, whose own address is the state): the plug-in it applies to and JUCE's state
    string property. */
std::string sessionStateTurtle (const std::string& pluginUri, const std::string& stateString)
{
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
           "<>\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" + pluginUri + "> ;\n"
           "\tstate:state [\n"
           "\t\t<" + pluginUri + ":StateString> \"" + stateString + "\"\n"
           "\t] .\n";
}

class DamagedSessionInJalv : public JalvOnDummyJack, public ::testing::WithParamInterface<Lv2Product>
{
protected:
    ScratchFolder scratch;
};

// JUCE's LV2 wrapper reads the size before the dot as a signed number and allocates it as an
// unsigned one: the plug-in refuses the state instead of letting the failure end the host.
TEST_P (DamagedSessionInJalv, LoadsAStateWhoseSizeIsNegativeAndRunsOn)
{
    const auto& product = GetParam();
    const auto session = scratch.folder().getChildFile ("session");
    ASSERT_TRUE (session.createDirectory().wasOk());
    const auto stateString = "-" + lv2StateString (makeBlob (paramsXml ({ { "output", "6.0" } })));
    const auto turtle = sessionStateTurtle (product.uri, stateString);
    ASSERT_TRUE (session.getChildFile ("state.ttl").replaceWithText (turtle));

    const auto sessionPath = session.getFullPathName().toStdString();
    const auto jalvProcess = startJalv ({ "-l", sessionPath }, lv2FolderOf (product.binary));
    auto& jalv = *jalvProcess;

    ASSERT_TRUE (waitForPort ("Vantorel " + product.name + ":audio_out_2"))
        << "the plug-in's ports never appeared: " << describe (jalv.stop (SIGKILL, quitTimeoutMs));

    const auto quit = runOnAndQuit (jalv);
    EXPECT_EQ ((quit.out + quit.err).find ("terminate called"), std::string::npos) << describe (quit);
}

INSTANTIATE_TEST_SUITE_P (EveryProduct,
                          DamagedSessionInJalv,
                          ::testing::ValuesIn (lv2Products()),
                          [] (const auto& info) { return info.param.name; });

} // namespace
} // namespace vantorel::integration
