#include "WebLinkOpener.h"

#include "../services/WebLink.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace vantorel
{
namespace
{
constexpr auto launcherName = "xdg-open";

/** Holds every launcher still running and collects each one's exit on its own thread, so the
    caller never waits and no finished launcher lingers as a zombie. The thread starts with the
    first launcher and then sleeps whenever nothing is left to collect. It is a plain std::thread
    so that it depends on no JUCE object that static destruction may already have removed. */
class LauncherReaper final
{
public:
    ~LauncherReaper()
    {
        // At unload, stop polling; a launcher still open by then is left to the system.
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }

        wake.notify_all();

        if (thread.joinable())
            thread.join();
    }

    void adopt (std::unique_ptr<juce::ChildProcess> launcher)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            running.push_back (std::move (launcher));

            if (! thread.joinable())
                thread = std::thread ([this] { run(); });
        }

        wake.notify_all();
    }

private:
    static constexpr auto pollInterval = std::chrono::milliseconds (20);

    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! stopping)
        {
            // isRunning() collects the exit status of a finished child (waitpid, WNOHANG).
            running.erase (std::remove_if (running.begin(), running.end(),
                                           [] (const auto& p) { return ! p->isRunning(); }),
                           running.end());

            if (running.empty())
                wake.wait (lock, [this] { return stopping || ! running.empty(); });
            else
                wake.wait_for (lock, pollInterval, [this] { return stopping; });
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::unique_ptr<juce::ChildProcess>> running;
    bool stopping = false;
    std::thread thread;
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
