#pragma once

#include <map>
#include <string>
#include <vector>

namespace vantorel::integration
{

/** What a finished child process left behind. */
struct ProcessResult
{
    int exitCode = -1;    ///< the exit status, or -1 when it did not exit normally
    bool crashed = false; ///< ended by a signal
    std::string out;
    std::string err;
};

/** Runs a program with the given arguments (no shell) and waits for it. Extra environment
    entries override the inherited ones. */
ProcessResult runProcess (const std::string& program,
                          const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {});

} // namespace vantorel::integration
