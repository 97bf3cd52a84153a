#include "VirtualDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantorel::test
{
namespace
{
constexpr int startTimeoutMs = 15000;
constexpr int pollIntervalMs = 20;
constexpr int firstDisplay = 300, displayRange = 600, attempts = 8, attemptStride = 41;

juce::File findOnPath (const juce::String& program)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
        if (juce::File::isAbsolutePath (folder))
            if (const auto file = juce::File (folder).getChildFile (program); file.existsAsFile())
                return file;

    return {};
}

/** A server started for the test process; it is killed with the process, even when the process
    crashes, so no display is ever left behind. */
class ServerProcess
{
public:
    explicit ServerProcess (const juce::StringArray& command)
    {
        std::vector<std::string> arguments;
        for (const auto& a : command)
            arguments.push_back (a.toStdString());

        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        pid = fork();

        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            const int devNull = open ("/dev/null", O_RDWR);
            dup2 (devNull, STDIN_FILENO);
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
            execv (argv[0], argv.data());
            _exit (127);
        }
    }

    ~ServerProcess()
    {
        if (isRunning())
        {
            ::kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning()
    {
        if (pid <= 0 || exited)
            return false;

        exited = waitpid (pid, nullptr, WNOHANG) == pid;
        return ! exited;
    }

private:
    pid_t pid = -1;
    bool exited = false;
};

template <typename Condition>
bool waitUntil (Condition&& condition, ServerProcess& mustKeepRunning)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (startTimeoutMs);

    while (std::chrono::steady_clock::now() < deadline && mustKeepRunning.isRunning())
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (pollIntervalMs));
    }

    return false;
}

/** The display and its window manager; stopped when the process ends, after JUCE has shut down
    and closed its connection. */
struct Display
{
    juce::String start()
    {
        const auto xvfb = findOnPath ("Xvfb"), openbox = findOnPath ("openbox"), xprop = findOnPath ("xprop");

        if (xvfb == juce::File() || openbox == juce::File() || xprop == juce::File())
            return "Xvfb, openbox or xprop is not installed";

        // A display number well away from a desktop's, and one no other server has taken.
        for (int attempt = 0; attempt < attempts && server == nullptr; ++attempt)
        {
            const auto number = firstDisplay + (static_cast<int> (getpid()) + attempt * attemptStride) % displayRange;
            const auto socket = juce::File ("/tmp/.X11-unix/X" + juce::String (number));

            if (socket.exists() || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
                continue;

            auto candidate = std::make_unique<ServerProcess> (juce::StringArray {
                xvfb.getFullPathName(), ":" + juce::String (number), "-screen", "0", "1280x800x24", "-nolisten", "tcp" });

            if (waitUntil ([&] { return socket.exists(); }, *candidate))
            {
                server = std::move (candidate);
                setenv ("DISPLAY", (":" + juce::String (number)).toRawUTF8(), 1);
            }
        }

        if (server == nullptr)
            return "Xvfb did not start";

        windowManager = std::make_unique<ServerProcess> (juce::StringArray { openbox.getFullPathName() });

        // openbox announces itself on the root window once it manages windows.
        const auto managed = [&]
        {
            juce::ChildProcess probe;
            if (! probe.start (juce::StringArray { xprop.getFullPathName(), "-root", "_NET_SUPPORTING_WM_CHECK" }))
                return false;

            const auto output = probe.readAllProcessOutput();
            probe.waitForProcessToFinish (startTimeoutMs); // collects its exit: no zombie left
            return output.contains ("window id");
        };

        return waitUntil (managed, *windowManager) ? juce::String() : juce::String ("openbox did not take the display");
    }

    // The window manager goes first, then the display.
    std::unique_ptr<ServerProcess> server, windowManager;
};
} // namespace

juce::String useVirtualDisplay()
{
    static Display display;
    static const auto problem = display.start();
    return problem;
}

} // namespace vantorel::test
