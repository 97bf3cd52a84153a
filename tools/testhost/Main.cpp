/*
 * Reads the command line, then runs exactly one command and returns its exit code. Every command
 * except help builds a HostSession, which loads the plug-in, restores --state-in and applies each
 * --set, then does its own work and prints JSON to stdout. Any HostError, from parsing or from
 * running, becomes one prefixed line on stderr, and its code becomes the exit status. Help runs
 * before the JUCE runtime starts, so it needs neither the runtime nor a display.
 */
#include "CommandLine.h"
#include "EditorWindow.h"
#include "HostError.h"
#include "HostSession.h"
#include "Renderer.h"
#include "StateIo.h"
#include "tools/common/HostXErrors.h"

#include <iostream>

using namespace vantorel::testhost;

namespace
{
// The false argument asks juce::JSON for multi-line output rather than a single line.
void printJson (const juce::var& value)
{
    std::cout << juce::JSON::toString (value, false) << std::endl;
}

void listParameters (const Options& options)
{
    HostSession session (options);
    printJson (session.describe());
}

// raw picks the plug-in's own state blob; otherwise the host-level state is written.
void writeState (HostSession& session, const std::string& path, bool raw)
{
    writeFile (path, raw ? pluginBlobOf (session.plugin()) : hostStateOf (session.plugin()));
}

void saveState (const Options& options)
{
    HostSession session (options);
    session.settle(); // a host saves a plug-in that has run
    writeState (session, options.outFile, options.rawState);
}

// The session has already restored --state-in and applied every --set, so this state from --in
// overrides them; describe then settles the plug-in before reporting.
void restoreState (const Options& options)
{
    HostSession session (options);
    const auto state = readFile (options.inFile);

    if (options.rawState)
        restorePluginBlob (session.plugin(), state);
    else
        restoreHostState (session.plugin(), state);

    printJson (session.describe());
}

void dumpState (const Options& options)
{
    HostSession session (options);
    // Settling first means the blob reflects a plug-in that has been prepared and has run one
    // block.
    session.settle();
    const auto blob = pluginBlobOf (session.plugin());

    if (! options.outFile.empty())
        writeFile (options.outFile, blob);

    auto* object = new juce::DynamicObject();
    object->setProperty ("format", session.plugin().formatName);
    object->setProperty ("size", (juce::int64) blob.getSize());
    object->setProperty ("base64", juce::Base64::toBase64 (blob.getData(), blob.getSize()));
    printJson (object);
}

void renderFile (const Options& options)
{
    HostSession session (options);
    render (session.plugin(), session.parameters(), options, std::cout);

    // This is written after the render, so it holds the state the render left behind.
    if (! options.stateOut.empty())
        writeState (session, options.stateOut, options.rawState);
}

void openEditor (const Options& options)
{
    HostSession session (options);
    showEditor (session.plugin(), options, std::cout);
}

int run (const Options& options)
{
    switch (options.command)
    {
    case Command::help:
        std::cout << helpText();
        break;
    case Command::list:
        listParameters (options);
        break;
    case Command::render:
        renderFile (options);
        break;
    case Command::saveState:
        saveState (options);
        break;
    case Command::restoreState:
        restoreState (options);
        break;
    case Command::stateDump:
        dumpState (options);
        break;
    case Command::editor:
        openEditor (options);
        break;
    }

    // Failures leave through exceptions, so reaching this point always means success.
    return (int) ExitCode::ok;
}
} // namespace

int main (int argc, char* argv[])
{
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    Options options;

    try
    {
        options = parseCommandLine (arguments);
    }
    catch (const HostError& error)
    {
        std::cerr << "vantorel-testhost: " << error.what() << std::endl;
        return (int) error.code;
    }

    if (options.command == Command::help)
        return run (options);

    // The X error handler goes in before the GUI runtime exists. The initialiser outlives run, so
    // every session is torn down while JUCE is still running.
    vantorel::hosting::installHostXErrorHandler();
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    try
    {
        return run (options);
    }
    catch (const HostError& error)
    {
        std::cerr << "vantorel-testhost: " << error.what() << std::endl;
        return (int) error.code;
    }
    catch (const std::exception& error)
    {
        // Any other exception is reported as a load failure.
        std::cerr << "vantorel-testhost: unexpected failure: " << error.what() << std::endl;
        return (int) ExitCode::loadFailed;
    }
}
