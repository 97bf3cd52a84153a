// Debian's LV2 tools (lilv-utils) find and describe the Machine's LV2 bundle.

#include "support/TestHost.h"

#include <gtest/gtest.h>

namespace vantorel::integration
{
namespace
{
// LV2_PATH names only the Machine's bundle folder, so the tools below see that bundle alone and
// not any other LV2 plug-ins installed on the machine.
std::map<std::string, std::string> bundleOnly()
{
    return { { "LV2_PATH", machineLv2Folder() } };
}

TEST (MachineLv2Tools, Lv2lsListsTheMachineUnderItsHttpsUri)
{
    // An empty tool path means the tool is missing, so the test is skipped rather than failed.
    if (std::string (VANTOREL_LV2LS).empty())
        GTEST_SKIP() << "lv2ls is not installed";

    const auto result = runProcess (VANTOREL_LV2LS, {}, bundleOnly());
    ASSERT_EQ (result.exitCode, 0) << describe (result);

    // lv2ls prints one URI per line, and trimming drops the final newline so it adds no empty
    // entry.
    const auto uris = juce::StringArray::fromLines (juce::String (result.out).trim());
    EXPECT_TRUE (uris.contains (machineLv2Uri())) << result.out;
    // rfind starting at position 0 can only match at the start, which makes this a prefix test.
    EXPECT_TRUE (machineLv2Uri().rfind ("https://", 0) == 0);
    EXPECT_TRUE (juce::String (machineLv2Uri()).endsWith ("/plugins/machine"));
}

TEST (MachineLv2Tools, Lv2infoDescribesItsNamePortsAndLatency)
{
    if (std::string (VANTOREL_LV2INFO).empty())
        GTEST_SKIP() << "lv2info is not installed";

    const auto result = runProcess (VANTOREL_LV2INFO, { machineLv2Uri() }, bundleOnly());
    ASSERT_EQ (result.exitCode, 0) << describe (result);

    const juce::String info (result.out);
    EXPECT_TRUE (info.contains ("Vantorel Machine")) << result.out;
    // The spaces are part of the match, so this check holds only for lv2info's exact padded
    // layout.
    EXPECT_TRUE (info.contains ("Has latency:       yes")) << result.out;

    int audioIn = 0;
    int audioOut = 0;

    for (const auto& line : juce::StringArray::fromLines (info))
    {
        // The else-if counts each symbol line at most once.
        if (line.contains ("Symbol:") && line.contains ("audio_in_"))
            ++audioIn;
        else if (line.contains ("Symbol:") && line.contains ("audio_out_"))
            ++audioOut;
    }

    EXPECT_EQ (audioIn, 2);
    EXPECT_EQ (audioOut, 2);
}

TEST (MachineLv2Tools, TestHostLoadsItByUri)
{
    // The test host gets the bundle folder through --lv2-path, not LV2_PATH, and answers in JSON.
    const auto listing = runTestHostForJson ({ "list", machineLv2Uri(), "--lv2-path", machineLv2Folder() });
    EXPECT_EQ (listing["name"].toString(), "Vantorel Machine");
    EXPECT_EQ (listing["identifier"].toString(), juce::String (machineLv2Uri()));
}

} // namespace
} // namespace vantorel::integration
