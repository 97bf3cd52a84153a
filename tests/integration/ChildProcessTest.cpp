// The child processes the integration tests start: a program that hangs is killed at its time
// limit, so that a test fails or asks again instead of hanging the run.

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>

namespace vantorel::integration
{
using namespace vantorel::test;

namespace
{
TEST (ChildProcess, ReportsHowAProgramEndedAndKillsOneThatOutlivesItsLimit)
{
    struct Case
    {
        std::vector<std::string> command;
        int timeoutMs;
        int exitCode;
        bool timedOut;
        std::string out;
    };

    const std::vector<Case> cases{
        { { "sh", "-c", "echo ready; exit 3" }, defaultRunTimeoutMs, 3, false, "ready\n" },
        { { "sh", "-c", "echo waiting; exec sleep 120" }, 300, -1, true, "waiting\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command.back());
        const std::vector<std::string> arguments (c.command.begin() + 1, c.command.end());
        const auto result = runProcess (c.command.front(), arguments, {}, c.timeoutMs);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_EQ (result.timedOut, c.timedOut);
        EXPECT_FALSE (result.crashed);
        EXPECT_EQ (result.out, c.out);
    }
}

TEST (ChildProcess, AFailedWaitIsNotReportedAsANormalExit)
{
    // With SIGCHLD ignored the system reaps the child itself, and waiting for it fails.
    const auto previous = std::signal (SIGCHLD, SIG_IGN);
    const auto result = runProcess ("sh", { "-c", "exit 3" });
    std::signal (SIGCHLD, previous);

    EXPECT_EQ (result.exitCode, -1);
    EXPECT_FALSE (result.timedOut);
    EXPECT_NE (result.err.find ("could not wait for the program"), std::string::npos) << result.err;
}

} // namespace
} // namespace vantorel::integration
