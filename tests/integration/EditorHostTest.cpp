// Each product's VST3 editor opened by our test host as a real window on a virtual display,
// again and again while a tone plays through the plug-in.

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
    PluginBinary (*binary)();
    int width, height;
};

void PrintTo (const EditorCase& c, std::ostream* out) { *out << c.product; }

class EditorInTestHost : public ::testing::TestWithParam<EditorCase>
{
};

TEST_P (EditorInTestHost, OpensAtItsFixedSizeEachTimeWhileAudioRuns)
{
    const test::VirtualDisplay display;

    if (display.name().empty())
        GTEST_SKIP() << display.problem();

    constexpr int cycles = 5;
    const auto& c = GetParam();
    const auto result = runTestHostForJson (
        { "editor", c.binary().path, "--cycles", std::to_string (cycles), "--open-ms", "100" }, display.name());

    EXPECT_EQ ((int) result["cycles"], cycles);
    EXPECT_EQ ((int) result["shown"], cycles);
    EXPECT_EQ ((int) result["width"], c.width);
    EXPECT_EQ ((int) result["height"], c.height);
}

INSTANTIATE_TEST_SUITE_P (Products, EditorInTestHost,
                          ::testing::Values (EditorCase { "Machine", machineVst3, 700, 612 },
                                             EditorCase { "Compressor", compressorVst3, 780, 612 },
                                             EditorCase { "Echo", echoVst3, 940, 612 }),
                          [] (const auto& info) { return std::string (info.param.product); });

} // namespace
} // namespace vantorel::integration
