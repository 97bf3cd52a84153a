// The Machine's VST3 editor opened by our test host as a real window on a virtual display,
// again and again while a tone plays through the plug-in.

#include "support/TestHost.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

namespace vantorel::integration
{
namespace
{
TEST (MachineEditorInTestHost, OpensAtItsFixedSizeEachTimeWhileAudioRuns)
{
    const test::VirtualDisplay display;

    if (display.name().empty())
        GTEST_SKIP() << display.problem();

    constexpr int cycles = 5;
    const auto result = runTestHostForJson (
        { "editor", machineVst3().path, "--cycles", std::to_string (cycles), "--open-ms", "100" }, display.name());

    EXPECT_EQ ((int) result["cycles"], cycles);
    EXPECT_EQ ((int) result["shown"], cycles);
    EXPECT_EQ ((int) result["width"], 700);
    EXPECT_EQ ((int) result["height"], 612);
}

} // namespace
} // namespace vantorel::integration
