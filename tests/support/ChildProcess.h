#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test
{

/** Asks until the condition holds or timeoutMs have passed in real time, however long each
    asking takes, pausing pollMs between askings; answers the last asking. */
template <typename Condition>
bool waitFor (Condition&& condition, int timeoutMs, int pollMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }

    return condition();
}

/** What a finished child process left behind. */
struct ProcessResult
{
    int exitCode = -1;    ///< the exit status, or -1 when it did not exit normally
    bool crashed = false; ///< ended by a signal
    bool timedOut = false; ///< still running at the time limit, and killed
    std::string out;
    std::string err;
};

/** Long enough for any render the tests ask of the test host on a loaded two-core machine. */
constexpr int defaultRunTimeoutMs = 300000;

/** Runs a program with the given arguments (no shell) and waits for it, at most timeoutMs: a
    program still running then (a client hung on its server, say) is killed, so that a test
    fails or retries instead of hanging. Extra environment entries override the inherited ones. */
ProcessResult runProcess (const std::string& program,
                          const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {},
                          int timeoutMs = defaultRunTimeoutMs);

class CaptureFile;

/** A program running beside the test (a display server, an audio server, a host); stopped
    with SIGTERM, then SIGKILL, when the object goes. */
class BackgroundProcess
{
public:
    /** extraDescriptor >= 0 becomes the child's file descriptor 3 (e.g. for Xvfb -displayfd 3). */
    BackgroundProcess (const std::string& program,
                       const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment = {},
                       int extraDescriptor = -1);
    ~BackgroundProcess();

    bool started() const noexcept { return pid > 0; }
    bool isRunning();

    /** Sends the signal and waits up to the given time. A process still running afterwards
        gives exitCode -1 and crashed false. */
    ProcessResult stop (int signalNumber, int waitMs);

private:
    std::unique_ptr<CaptureFile> out;
    std::unique_ptr<CaptureFile> err;
    int pid = -1;
    bool finished = false;
    int status = 0;
};

} // namespace vantorel::test
