#pragma once

#include <stdexcept>
#include <string>

namespace vantorel::testhost
{

/** Exit codes of the test host; scripts and tests tell failures apart by them. */
enum class ExitCode
{
    ok = 0,
    usage = 2,
    missingFile = 3,
    loadFailed = 4,
    unknownParameter = 5,
    badValue = 6,
    layoutRefused = 7,
    ioFailed = 8
};

/** A failure the host reports as one line on stderr before exiting with its code. */
class HostError : public std::runtime_error
{
public:
    HostError (ExitCode exitCode, const std::string& message)
        : std::runtime_error (message)
        , code (exitCode)
    {
    }

    ExitCode code;
};

} // namespace vantorel::testhost
