/*
 * Tests openWebLink and findWebLinkLauncher against the StubLinkLauncher script. Each test makes
 * its launcher first, so PATH already leads to the stub when a link is opened, and it reads the
 * stub's log to see the exact arguments of each launch. Because launches finish on their own,
 * every check on the log first waits for the expected number of runs. Separate tests cover
 * accepted addresses, refused addresses, a launcher reachable only through a relative PATH entry,
 * and collecting launcher processes.
 */
#include "StubLinkLauncher.h"
#include "shared/ui/WebLinkOpener.h"

#include <gtest/gtest.h>

namespace vantorel
{
namespace
{
// Each accepted address must arrive as one argument, exactly as given, with no shell splitting or
// expansion.
TEST (WebLinkOpener, PassesASafeAddressAsTheLaunchersOnlyArgument)
{
    // Declared before any launch, since its constructor is what puts the stub on PATH.
    const test::StubLinkLauncher launcher;

    // Characters a shell would split or expand outside quotes stay literal in an argument list.
    const juce::StringArray addresses { "https://example.com/studio",
                                        "http://127.0.0.1:8080/a?b=1&c=2;d=3|e#frag",
                                        "https://example.com/*?(x)<y>{z}" };

    for (const auto& address : addresses)
        EXPECT_TRUE (openWebLink (address)) << address;

    // openWebLink returns before the launcher has run, so the log is only complete after this
    // wait.
    ASSERT_TRUE (launcher.waitForRuns (addresses.size()));
    const auto runs = launcher.runs();
    // Exactly one log line per address also rules out a single address producing two runs.
    ASSERT_EQ (runs.size(), addresses.size());

    // Launches run concurrently, so their log lines may come in any order.
    for (const auto& address : addresses)
        EXPECT_TRUE (std::any_of (runs.begin(), runs.end(),
                                  [&] (const auto& run) { return run == juce::StringArray { address }; }))
            << address;
}

// Covers empty text, non-web schemes, a missing host, shell metacharacters, whitespace and
// newlines, and addresses that would be read as launcher options because they start with "-".
TEST (WebLinkOpener, RefusesUnsafeAddressesAndStartsNothing)
{
    const test::StubLinkLauncher launcher;

    for (const auto* address : { "", "file:///etc/passwd", "javascript:alert(1)", "https://",
                                 "https:///path", "https://a.example/$(touch x)", "https://a.example/`id`",
                                 "https://a.example/\"x", "https://a.example/ x", "https://a.example/\nx",
                                 "--help", "-https://a.example" })
        EXPECT_FALSE (openWebLink (juce::String::fromUTF8 (address))) << address;

    // A safe launch afterwards is the first and only run the stub sees.
    ASSERT_TRUE (openWebLink ("https://example.com/after"));
    // If any refused address had started the stub, it would show here as an extra run.
    ASSERT_TRUE (launcher.waitForRuns (1));
    EXPECT_EQ (launcher.runs(), (juce::Array<juce::StringArray> { juce::StringArray { "https://example.com/after" } }));
}

// The stub sits in the working directory and is reachable only through "."; a launcher found that
// way depends on the working directory.
TEST (WebLinkOpener, UsesOnlyALauncherFoundInAnAbsolutePathFolder)
{
    const test::StubLinkLauncher launcher;
    // This value already has the stub's folder in front, so restoring it later brings back the
    // stub's PATH, not the process's original one.
    const auto fullPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    const auto savedCwd = juce::File::getCurrentWorkingDirectory();

    // Only a relative entry leads to the stub: it must not be used.
    launcher.folder().setAsCurrentWorkingDirectory();
    // Changes the process environment; both the working directory and PATH are put back below,
    // before the launcher's destructor restores the original PATH.
    setenv ("PATH", ".:/nonexistent-folder", 1);
    // An empty File means no launcher was found.
    EXPECT_EQ (findWebLinkLauncher(), juce::File());
    EXPECT_FALSE (openWebLink ("https://example.com/"));

    // PATH is restored before the working directory, and both before the checks, so a failing
    // expectation does not leave them changed.
    setenv ("PATH", fullPath.toRawUTF8(), 1);
    savedCwd.setAsCurrentWorkingDirectory();
    // With the absolute entry back on PATH, the stub is found again by its full path.
    EXPECT_EQ (findWebLinkLauncher(), launcher.folder().getChildFile ("xdg-open"));
    // The refused launch above must not have run the stub through the relative entry.
    EXPECT_TRUE (launcher.runs().isEmpty());
}

// Eight launches in a row give the code that collects launcher processes several exited children
// to handle at once.
TEST (WebLinkOpener, LeavesNoZombieLaunchers)
{
    const test::StubLinkLauncher launcher;
    constexpr int launches = 8;

    for (int i = 0; i < launches; ++i)
        ASSERT_TRUE (openWebLink ("https://example.com/" + juce::String (i)));

    ASSERT_TRUE (launcher.waitForRuns (launches));
    // The stub logs before it exits, so a logged run may still be a child that has not been
    // collected; the wait lets that collection finish.
    EXPECT_TRUE (test::waitForNoZombieChildren()) << test::countZombieChildren() << " zombies left";
}

} // namespace
} // namespace vantorel
