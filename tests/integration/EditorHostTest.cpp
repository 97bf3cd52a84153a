// Each product's editors opened by our test host as real windows on a virtual display, again
// and again while a tone plays through the plug-in.

#include "support/BusyCores.h"
#include "support/EchoBinaries.h"
#include "support/TestHost.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

namespace vantorel::integration
{
namespace
{
struct EditorCase
{
    const char* product;
    PluginBinary (*vst3)();
    PluginBinary (*lv2)();
    int width, height;
};

void PrintTo (const EditorCase& c, std::ostream* out) { *out << c.product; }

class EditorInTestHost : public ::testing::TestWithParam<EditorCase>
{
protected:
    /** Opens and closes the editor of the binary that many times on the display; expects every
        opening to show at the product's size and keep it, and the host to end normally. */
    static void cycleEditor (const PluginBinary& binary,
                             int cycles,
                             const std::string& display,
                             int timeoutMs = defaultRunTimeoutMs)
    {
        const auto& c = GetParam();
        const auto result = runTestHostForJson (
            { "editor", binary.path, "--cycles", std::to_string (cycles), "--open-ms", std::to_string (openMs) },
            display, timeoutMs);

        EXPECT_EQ ((int) result["cycles"], cycles);
        EXPECT_EQ ((int) result["shown"], cycles);
        EXPECT_EQ ((int) result["width"], c.width);
        EXPECT_EQ ((int) result["height"], c.height);
        EXPECT_EQ ((int) result["resized"], 0) << "the editor changed size while it was shown";
    }

    /** Cycles the LV2 editor on a virtual display with the host's CPUs kept busy: closing an
        editor while the X server is still answering its last resize is what such a machine
        does often. */
    static void cycleLv2EditorOnBusyMachine (int cycles, int timeoutMs = defaultRunTimeoutMs)
    {
        // Loaded before the display starts, so that the server shares the busy CPUs too.
        const test::BusyCores busy;
        const test::VirtualDisplay display;

        if (display.name().empty())
            GTEST_SKIP() << display.problem();

        cycleEditor (GetParam().lv2(), cycles, display.name(), timeoutMs);
    }

    static constexpr int openMs = 100;
};

TEST_P (EditorInTestHost, OpensAtItsFixedSizeEachTimeWhileAudioRuns)
{
    const test::VirtualDisplay display;

    if (display.name().empty())
        GTEST_SKIP() << display.problem();

    constexpr int cycles = 5;
    cycleEditor (GetParam().vst3(), cycles, display.name());
}

TEST_P (EditorInTestHost, Lv2EditorOpensAndClosesOnBusyMachineWithoutCrashingTheHost)
{
    // Enough that a host which deletes an editor while a message for its embedding still waits
    // crashes in nearly every run: about one closing in eight does on two loaded cores.
    constexpr int cycles = 20;
    cycleLv2EditorOnBusyMachine (cycles);
}

// The long run, by hand: --gtest_also_run_disabled_tests.
TEST_P (EditorInTestHost, DISABLED_Lv2EditorOpensAndClosesManyTimesOnBusyMachine)
{
    constexpr int cycles = 300;
    constexpr int timeoutMs = 30 * 60 * 1000; // a loaded machine takes over half a second a cycle
    cycleLv2EditorOnBusyMachine (cycles, timeoutMs);
}

INSTANTIATE_TEST_SUITE_P (Products, EditorInTestHost,
                          ::testing::Values (EditorCase { "Machine", machineVst3, machineLv2, 700, 612 },
                                             EditorCase { "Compressor", compressorVst3, compressorLv2, 780, 612 },
                                             EditorCase { "Echo", echoVst3, echoLv2, 940, 612 }),
                          [] (const auto& info) { return std::string (info.param.product); });

} // namespace
} // namespace vantorel::integration
