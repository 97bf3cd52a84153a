/*
 * Starts child programs with posix_spawnp and sends their stdout and stderr into temporary files,
 * which are read back once the child has ended or been stopped. runProcess polls waitpid through
 * waitFor and kills the child at the time limit. BackgroundProcess keeps the pid and capture files
 * alive beside the test, keeps the wait status once the child is reaped, and on destruction stops
 * it with SIGTERM, then SIGKILL. Both fill a ProcessResult from that status.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vantorel::test
{

/** A temporary file that the child writes to and the test reads afterwards. */
class CaptureFile
{
public:
    CaptureFile()
    {
        std::string pattern = "/tmp/vantorel-capture-XXXXXX";
        // mkstemp replaces the trailing XXXXXX in place and opens the file, so the buffer must be
        // writable, and the path is kept only once this succeeded.
        descriptor = mkstemp (pattern.data());

        if (descriptor < 0)
            throw std::runtime_error ("cannot create a capture file");

        path = pattern;
    }

    ~CaptureFile()
    {
        close (descriptor);
        std::remove (path.c_str());
    }

    std::string contents() const
    {
        // Reopening by path reads everything the child wrote, whatever the offset of the shared
        // descriptor.
        std::ifstream in (path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    int descriptor = -1;
    std::string path;
};

namespace
{
constexpr int childPollMs = 5;

std::vector<std::string> mergedEnvironment (const std::map<std::string, std::string>& overrides)
{
    std::vector<std::string> merged;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        // When an entry has no '=', find gives npos and the whole text becomes the name.
        const auto name = text.substr (0, text.find ('='));

        // Dropping inherited entries that are overridden leaves each name once: inherited
        // DISPLAY=:0 with override DISPLAY=:99 gives only DISPLAY=:99.
        if (overrides.count (name) == 0)
            merged.push_back (text);
    }

    for (const auto& [name, value] : overrides)
        merged.push_back (name + "=" + value);

    return merged;
}

// The pointers point into the strings' own buffers, so texts must outlive them and stay unchanged;
// the final null ends the list as exec expects.
std::vector<char*> pointersTo (std::vector<std::string>& texts)
{
    std::vector<char*> pointers;

    for (auto& text : texts)
        pointers.push_back (text.data());

    pointers.push_back (nullptr);
    return pointers;
}

/** Starts the program with stdin from /dev/null and stdout and stderr into the capture files;
    returns its pid, or -1 with the reason in error. */
int spawn (const std::string& program,
           const std::vector<std::string>& arguments,
           const std::map<std::string, std::string>& environment,
           const CaptureFile& out,
           const CaptureFile& err,
           int extraDescriptor,
           std::string& error)
{
    // Descriptor 3 is the first one after stdin, stdout and stderr.
    constexpr int extraChildDescriptor = 3;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, out.descriptor, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, err.descriptor, STDERR_FILENO);

    if (extraDescriptor >= 0)
        posix_spawn_file_actions_adddup2 (&actions, extraDescriptor, extraChildDescriptor);

    std::vector<std::string> argv{ program };
    argv.insert (argv.end(), arguments.begin(), arguments.end());
    auto env = mergedEnvironment (environment);
    auto argvPointers = pointersTo (argv);
    auto envPointers = pointersTo (env);

    pid_t child = 0;
    // posix_spawnp searches PATH for a program name without a slash, and it returns an error
    // number instead of setting errno, hence strerror on its result.
    const auto spawned =
        posix_spawnp (&child, program.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
    {
        error = "cannot start " + program + ": " + std::strerror (spawned);
        return -1;
    }

    return child;
}

void fillFromStatus (ProcessResult& result, int status)
{
    // A stopped child is neither exited nor signalled, so exitCode stays -1 and crashed stays
    // false.
    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else
        result.crashed = WIFSIGNALED (status);
}
} // namespace

ProcessResult runProcess (const std::string& program,
                          const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment,
                          int timeoutMs)
{
    CaptureFile out;
    CaptureFile err;
    ProcessResult result;
    const auto child = spawn (program, arguments, environment, out, err, -1, result.err);

    if (child < 0)
        return result;

    int status = 0;
    bool reaped = false;
    int waitError = 0;
    const auto ended = waitFor (
        [&]
        {
            // With WNOHANG the answer is 0 while the child runs, its pid once reaped, or -1 on
            // error.
            const auto answer = waitpid (child, &status, WNOHANG);
            reaped = answer == child;
            waitError = answer < 0 ? errno : 0;
            // EINTR is retried at the next poll; any other error ends the wait.
            return reaped || (answer < 0 && waitError != EINTR);
        },
        timeoutMs, childPollMs);

    if (reaped)
    {
        fillFromStatus (result, status);
    }
    else if (ended)
    {
        // The wait itself failed: how the program ended is unknown, so it is not reported as
        // a normal exit.
        result.err = "could not wait for the program: " + std::string (std::strerror (waitError)) + "\n";
    }
    else
    {
        // SIGKILL cannot be caught, and the blocking waitpid then reaps the child so that no
        // zombie is left.
        kill (child, SIGKILL);

        while (waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }

        result.timedOut = true;
    }

    result.out = out.contents();
    // Appending keeps a wait failure message ahead of the child's own stderr.
    result.err += err.contents();
    return result;
}

BackgroundProcess::BackgroundProcess (const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      const std::map<std::string, std::string>& environment,
                                      int extraDescriptor)
    : out (std::make_unique<CaptureFile>())
    , err (std::make_unique<CaptureFile>())
{
    std::string error;
    // The reason for a failed spawn is dropped; a pid of -1 makes started() false.
    pid = spawn (program, arguments, environment, *out, *err, extraDescriptor, error);
}

BackgroundProcess::~BackgroundProcess()
{
    constexpr int politeWaitMs = 3000;

    // Each signal gets up to about three seconds, so destruction can take about six.
    if (isRunning())
        stop (SIGTERM, politeWaitMs);

    if (isRunning())
        stop (SIGKILL, politeWaitMs);
}

bool BackgroundProcess::isRunning()
{
    // Once reaped, the pid no longer names this child, so the kept status is used instead of
    // asking waitpid again.
    if (! started() || finished)
        return false;

    if (waitpid (pid, &status, WNOHANG) == pid)
        finished = true;

    return ! finished;
}

ProcessResult BackgroundProcess::stop (int signalNumber, int waitMs)
{
    ProcessResult result;

    if (isRunning())
        kill (pid, signalNumber);

    waitFor ([this] { return ! isRunning(); }, waitMs, childPollMs);

    if (finished)
        fillFromStatus (result, status);

    // The files are read even if the child is still running, giving whatever it has written so
    // far.
    result.out = out->contents();
    result.err = err->contents();
    return result;
}

} // namespace vantorel::test
