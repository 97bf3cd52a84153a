#include "WebLinkOpener.h"

#include "../services/WebLink.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace vantorel
{
namespace
{
constexpr auto launcherName = "xdg-open";

/** Holds every launcher still running and collects each one's exit on its own thread, so the
    caller never waits and no finished launcher lingers as a zombie. The thread starts with the
    first launcher and then sleeps whenever nothing is left to collect. */
class LauncherReaper final : private juce::Thread
{
public:
    LauncherReaper() : juce::Thread ("Web link reaper") {}

    ~LauncherReaper() override
    {
        // At unload, stop polling; a launcher still open by then is left to the system.
        signalThreadShouldExit();
        notify();
        stopThread (stopTimeoutMs);
    }

    void adopt (std::unique_ptr<juce::ChildProcess> launcher)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            running.push_back (std::move (launcher));
        }

        startThread(); // does nothing when it already runs
        notify();
    }

private:
    static constexpr int pollIntervalMs = 20;
    static constexpr int stopTimeoutMs = 2000;

    bool collectFinished()
    {
        const std::lock_guard<std::mutex> lock (mutex);

        // isRunning() collects the exit status of a finished child (waitpid, WNOHANG).
        running.erase (std::remove_if (running.begin(), running.end(),
                                       [] (const auto& p) { return ! p->isRunning(); }),
                       running.end());
        return running.empty();
    }

    void run() override
    {
        while (! threadShouldExit())
            wait (collectFinished() ? -1 : pollIntervalMs);
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<juce::ChildProcess>> running;
};

LauncherReaper& reaper()
{
    static LauncherReaper instance;
    return instance;
}
} // namespace

juce::File findWebLinkLauncher()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

    // Relative entries (including an empty one, meaning the working folder) are skipped: the
    // launcher must not depend on where the host happens to run.
    for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (launcherName);

        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

bool openWebLink (const juce::String& address)
{
    if (! isSafeWebLink (address))
        return false;

    const auto launcher = findWebLinkLauncher();

    if (launcher == juce::File())
        return false;

    auto process = std::make_unique<juce::ChildProcess>();

    // An argument list goes to execvp directly: the address is one argv entry, never parsed.
    if (! process->start (juce::StringArray { launcher.getFullPathName(), address }, 0))
        return false;

    reaper().adopt (std::move (process));
    return true;
}

} // namespace vantorel
