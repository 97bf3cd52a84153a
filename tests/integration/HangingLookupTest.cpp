// A host loads and closes each plug-in while the name lookup of its first service request hangs,
// as on a system whose name server never answers (a stand-in preloaded into the test host,
// tests/support/HangingLookupPreload.cpp; nothing leaves the machine). The lookup never ends
// while the host runs, so a close that waited for it would never return. The host exits
// cleanly, and the threads left in the lookups run to their end after the plug-ins are unloaded.

#include "support/EchoBinaries.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vantorel::integration
{
namespace
{
// Far above a load and close on a loaded two-core machine; only a close that waits for the
// lookup, which never ends before the process does, comes near it.
constexpr int hostRunLimitMs = 60000;

// A host may close an instance before its service thread has begun the request; then nothing
// was looked up, and the run is made again.
constexpr int runsForALookup = 3;

struct LookupReport
{
    int hung = -1;
    int ended = -1;
};

/** Reads what the stand-in wrote when the host exited (see HangingLookupPreload.cpp). */
LookupReport readReport (const std::string& path)
{
    LookupReport report;
    std::ifstream file (path);
    std::string word;

    while (file >> word)
    {
        if (word == "hung:")
            file >> report.hung;
        else if (word == "ended:")
            file >> report.ended;
    }

    return report;
}

struct Product
{
    const char* name;
    PluginBinary binary;
};

void PrintTo (const Product& product, std::ostream* out)
{
    *out << product.name << product.binary.format;
}

class HostWithHangingLookup : public ::testing::TestWithParam<Product>
{
};

TEST_P (HostWithHangingLookup, ClosesWithoutWaitingForTheLookupAndExitsCleanly)
{
    const auto& binary = GetParam().binary;

    for (int run = 1; run <= runsForALookup; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        const ScratchFolder scratch;
        const auto reportPath = scratch.path ("lookups.txt");

        const auto result = runProcess (VANTOREL_TESTHOST,
                                        { "list", binary.path },
                                        { { "DISPLAY", "no-display" },
                                          { "LD_PRELOAD", VANTOREL_HANGING_LOOKUP_PRELOAD },
                                          { "VANTOREL_LOOKUP_REPORT", reportPath } },
                                        hostRunLimitMs);

        ASSERT_FALSE (result.timedOut) << "the close waited for the lookup\n" << describe (result);
        ASSERT_FALSE (result.crashed) << describe (result);
        ASSERT_EQ (result.exitCode, 0) << describe (result);

        const auto report = readReport (reportPath);
        ASSERT_GE (report.hung, 0) << "the stand-in wrote no report";

        if (report.hung == 0)
            continue;

        EXPECT_EQ (report.ended, report.hung) << "threads left in a lookup did not end";
        return;
    }

    FAIL() << "no instance began its request before the host closed it, in " << runsForALookup << " runs";
}

INSTANTIATE_TEST_SUITE_P (EveryPlugIn,
                          HostWithHangingLookup,
                          ::testing::Values (Product { "Machine", machineVst3() },
                                             Product { "Machine", machineLv2() },
                                             Product { "Compressor", compressorVst3() },
                                             Product { "Compressor", compressorLv2() },
                                             Product { "Echo", echoVst3() },
                                             Product { "Echo", echoLv2() }),
                          [] (const auto& info) { return info.param.name + info.param.binary.format; });

} // namespace
} // namespace vantorel::integration
