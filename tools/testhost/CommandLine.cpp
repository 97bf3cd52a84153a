/*
 * Turns the test host's argument list into an Options value and supplies its help text. The first
 * argument must be a command name. The rest are options with their values and one positional
 * plug-in argument, read left to right. checkRequired then checks what the chosen command needs,
 * so options may come in any order. Any problem throws a HostError with the usage exit code and a
 * hint at --help, so a caller gets either a complete Options or an exception, never a partly
 * filled one.
 */
#include "CommandLine.h"

#include "HostError.h"

#include <cerrno>
#include <cstdlib>
#include <map>

namespace vantorel::testhost
{
namespace
{
// 1 << 20 is 1048576 samples, the upper bound for both --block and --prepare-block.
constexpr int largestBlockSize = 1 << 20;
constexpr double lowestSampleRateHz = 1000.0;
constexpr double highestSampleRateHz = 1536000.0;
constexpr int maxEditorCycles = 1000;
constexpr int maxEditorOpenMs = 60000;

// Every parse error goes through here, so all of them carry ExitCode::usage and the same --help
// hint.
[[noreturn]] void fail (const std::string& message)
{
    throw HostError (ExitCode::usage, message + " (see --help)");
}

const std::map<std::string, Command>& commandNames()
{
    static const std::map<std::string, Command> names{ { "list", Command::list },
                                                       { "render", Command::render },
                                                       { "save-state", Command::saveState },
                                                       { "restore-state", Command::restoreState },
                                                       { "state-dump", Command::stateDump },
                                                       { "editor", Command::editor } };
    return names;
}

// On its own, strtoll would take "" as 0 and "12abc" as 12. The checks reject both, since end must
// reach the terminating null, and they reject values beyond long long (ERANGE). Leading spaces are
// still skipped, so " 12" parses as 12.
long long parseInteger (const std::string& text, const std::string& what)
{
    // Cleared first because strtoll sets errno only on failure, and an ERANGE left over from an
    // earlier call would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const auto value = std::strtoll (text.c_str(), &end, 10);

    if (text.empty() || end == nullptr || *end != '\0' || errno == ERANGE)
        fail (what + " must be a whole number, got \"" + text + "\"");

    return value;
}

double parseNumber (const std::string& text, const std::string& what)
{
    errno = 0;
    char* end = nullptr;
    // strtod also accepts "nan", "inf" and hexadecimal forms, so a caller that needs a finite
    // range must check it itself, as --rate does.
    const auto value = std::strtod (text.c_str(), &end);

    // "1e999" overflows and sets ERANGE, so it is refused even though "inf" is accepted.
    if (text.empty() || end == nullptr || *end != '\0' || errno == ERANGE)
        fail (what + " must be a number, got \"" + text + "\"");

    return value;
}

ParameterSetting parseSetting (const std::string& text)
{
    // Splits at the first '=', so "mode=a=b" gives id "mode" and value "a=b"; an empty value, as
    // in "gain=", passes here and is left to whatever applies it.
    const auto equals = text.find ('=');

    if (equals == std::string::npos || equals == 0)
        fail ("--set expects id=value, got \"" + text + "\"");

    return { text.substr (0, equals), text.substr (equals + 1) };
}

ScheduledSetting parseScheduledSetting (const std::string& text)
{
    // Splits at the first colon: "4800:gain=-6" gives sample 4800 and gain = -6, and "10:a:b=1"
    // gives sample 10 and id "a:b".
    const auto colon = text.find (':');

    if (colon == std::string::npos)
        fail ("--set-at expects sample:id=value, got \"" + text + "\"");

    const auto sample = parseInteger (text.substr (0, colon), "the sample position of --set-at");

    if (sample < 0)
        fail ("the sample position of --set-at must not be negative");

    return { sample, parseSetting (text.substr (colon + 1)) };
}

ScheduledPause parsePause (const std::string& text)
{
    constexpr long long longestPauseMs = 60000;
    const auto colon = text.find (':');

    if (colon == std::string::npos)
        fail ("--pause-at expects sample:milliseconds, got \"" + text + "\"");

    const auto sample = parseInteger (text.substr (0, colon), "the sample position of --pause-at");
    const auto milliseconds = parseInteger (text.substr (colon + 1), "the milliseconds of --pause-at");

    // "48000:250" stops the render for 250 ms before the block at sample 48000; the 60000 cap also
    // keeps the cast to int below exact.
    if (sample < 0 || milliseconds < 0 || milliseconds > longestPauseMs)
        fail ("--pause-at needs a sample position from 0 and at most 60000 milliseconds");

    return { sample, (int) milliseconds };
}

void checkRequired (const Options& options)
{
    const auto needs = [] (const std::string& value, const char* option, const char* command)
    {
        if (value.empty())
            fail (std::string (command) + " needs " + option);
    };

    // Checked for every command that reaches here, since each command's usage takes PLUGIN.
    if (options.plugin.empty())
        fail ("no plug-in given");

    switch (options.command)
    {
    case Command::render:
        needs (options.inFile, "--in", "render");
        needs (options.outFile, "--out", "render");
        break;
    case Command::saveState:
        needs (options.outFile, "--out", "save-state");
        break;
    case Command::restoreState:
        needs (options.inFile, "--in", "restore-state");
        break;
    // Listed only so the switch covers every Command; a help request never gets here, because
    // parseCommandLine returns first.
    case Command::help:
    case Command::list:
    case Command::stateDump:
    case Command::editor:
        break;
    }
}
} // namespace

Options parseCommandLine (const std::vector<std::string>& arguments)
{
    Options options;

    if (arguments.empty())
        fail ("no command given");

    // Scanned before the command is looked up, so "render --help" and even "bogus -h" print help
    // instead of an error; the returned Options then hold only their defaults.
    for (const auto& argument : arguments)
        if (argument == "--help" || argument == "-h" || argument == "help")
            return options;

    // front exists because an empty list was refused above.
    const auto command = commandNames().find (arguments.front());

    if (command == commandNames().end())
        fail ("unknown command \"" + arguments.front() + "\"");

    options.command = command->second;

    for (size_t i = 1; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Returns the next argument and moves i past it, so the loop does not read an option's
        // value as a new argument; at the end of the list it fails with "X needs a value".
        const auto value = [&]() -> const std::string&
        {
            if (i + 1 >= arguments.size())
                fail (argument + " needs a value");

            return arguments[++i];
        };

        // A single-value option given twice keeps the later value; the repeatable ones
        // (--lv2-path, --set, --set-at, --pause-at) append instead.
        if (argument == "--lv2-path")
            options.lv2Paths.push_back (value());
        else if (argument == "--in")
            options.inFile = value();
        else if (argument == "--out")
            options.outFile = value();
        else if (argument == "--state-in")
            options.stateIn = value();
        else if (argument == "--state-out")
            options.stateOut = value();
        else if (argument == "--block")
        {
            const auto block = parseInteger (value(), "--block");

            if (block < 1 || block > largestBlockSize)
                fail ("--block must lie between 1 and " + std::to_string (largestBlockSize));

            options.blockSize = (int) block;
        }
        else if (argument == "--prepare-block")
        {
            const auto block = parseInteger (value(), "--prepare-block");

            if (block < 1 || block > largestBlockSize)
                fail ("--prepare-block must lie between 1 and " + std::to_string (largestBlockSize));

            options.preparedBlockSize = (int) block;
        }
        else if (argument == "--rate")
        {
            const auto rate = parseNumber (value(), "--rate");

            // Written as a negated range test, so NaN, for which both comparisons are false, is
            // refused as well.
            if (! (rate >= lowestSampleRateHz && rate <= highestSampleRateHz))
                fail ("--rate must lie between 1000 and 1536000");

            options.sampleRate = rate;
        }
        else if (argument == "--set")
            options.settings.push_back (parseSetting (value()));
        else if (argument == "--set-at")
            options.scheduled.push_back (parseScheduledSetting (value()));
        else if (argument == "--pause-at")
            options.pauses.push_back (parsePause (value()));
        else if (argument == "--bypass-host")
            options.bypassHost = true;
        else if (argument == "--offline")
            options.offline = true;
        else if (argument == "--blocks-random")
        {
            const auto seed = parseInteger (value(), "--blocks-random");

            // 0xffffffff is 4294967295, the largest uint32, so the cast below keeps the seed
            // exact.
            if (seed < 0 || seed > 0xffffffffLL)
                fail ("--blocks-random takes a seed between 0 and 4294967295");

            options.randomBlocksSeed = (std::uint32_t) seed;
        }
        else if (argument == "--tempo")
        {
            // Deliberately unchecked: tests feed plug-ins the nonsense some hosts send.
            const auto tempo = value();
            // "none" clears the optional, giving a transport with no tempo. Anything else must
            // still parse as a number, so "fast" and "1e999" are refused while "nan", "-5" and "0"
            // pass.
            if (tempo == "none")
                options.tempoBpm.reset();
            else
                options.tempoBpm = parseNumber (tempo, "--tempo");
        }
        else if (argument == "--raw")
            options.rawState = true;
        else if (argument == "--cycles")
        {
            const auto cycles = parseInteger (value(), "--cycles");

            if (cycles < 1 || cycles > maxEditorCycles)
                fail ("--cycles must lie between 1 and " + std::to_string (maxEditorCycles));

            options.editorCycles = (int) cycles;
        }
        else if (argument == "--open-ms")
        {
            const auto ms = parseInteger (value(), "--open-ms");

            // 0 is allowed here, unlike --cycles, whose lower bound is 1.
            if (ms < 0 || ms > maxEditorOpenMs)
                fail ("--open-ms must lie between 0 and " + std::to_string (maxEditorOpenMs));

            options.editorOpenMs = (int) ms;
        }
        else if (argument.rfind ("--", 0) == 0)
            fail ("unknown option " + argument);
        else if (options.plugin.empty())
            options.plugin = argument;
        else
            fail ("unexpected argument \"" + argument + "\"");
    }

    // Run after the loop, so required options may appear anywhere on the line.
    checkRequired (options);
    return options;
}

std::string helpText()
{
    // The text is written by hand, not built from commandNames or the option checks above, so an
    // option or limit changed there needs the same change here.
    return R"(vantorel-testhost: a headless VST3 and LV2 host for testing plug-ins.

Usage:
  vantorel-testhost list          PLUGIN [common options]
  vantorel-testhost render        PLUGIN --in IN.wav --out OUT.wav [common options]
                                  [--set-at SAMPLE:ID=VALUE]... [--pause-at SAMPLE:MS]...
                                  [--bypass-host] [--offline] [--blocks-random SEED] [--tempo BPM]
                                  [--prepare-block N]
                                  [--state-out FILE [--raw]]
  vantorel-testhost save-state    PLUGIN --out FILE [--raw] [common options]
  vantorel-testhost restore-state PLUGIN --in FILE [--raw] [common options]
  vantorel-testhost state-dump    PLUGIN [--out FILE] [common options]
  vantorel-testhost editor        PLUGIN [--cycles N] [--open-ms MS] [common options]
  vantorel-testhost --help

PLUGIN is a .vst3 bundle, an LV2 bundle folder, or an LV2 plug-in URI. LV2 plug-ins are
looked up in the bundle's parent folder, in every --lv2-path DIR and in ~/.lv2,
/usr/lib/lv2 and /usr/local/lib/lv2 (LV2_PATH is not read).

Common options:
  --lv2-path DIR      another folder to search for LV2 bundles (repeatable)
  --rate R            sample rate in Hz (render: default the input file's rate; else 48000)
  --block N           largest block size in samples (default 512)
  --set ID=VALUE      set a parameter before anything else happens (repeatable)
  --state-in FILE     restore this state first (host state; with --raw the plug-in's own blob)

Parameter values:
  ID is the parameter's own identifier as `list` prints it (for VST3 the numeric
  ParamID is accepted too). A continuous parameter takes a number in its own units
  (for example dB), which must lie within its range. A parameter with named steps
  (choices, switches) takes the exact text of a step ("Clean", "8x", "On") or its
  zero-based index; text is tried first. Switches also take on/off/true/false.

Commands:
  list           print JSON: plug-in name, format, latency after preparing, the
                 parameters (id, name, kind, range, default, current value, choice
                 texts) and which bus layouts the plug-in accepts.
  render         run IN.wav (mono or stereo) through the plug-in at the chosen block
                 size and write OUT.wav as 32-bit float. Prints JSON lines: the
                 latency after preparing, each latency change with the sample at
                 which the host saw it, and a final summary. An LV2 plug-in
                 reports its latency when it first runs; a VST3 module reports a
                 change through its own message thread, so the host may see it
                 some blocks late.
                 --set-at SAMPLE:ID=VALUE  change a parameter at that sample (the
                                           block is split there; repeatable)
                 --pause-at SAMPLE:MS      before the block at that sample, stop
                                           for MS milliseconds while delivering
                                           messages: the render runs far faster
                                           than real time, and a plug-in's own
                                           threads (or a VST3 latency report) may
                                           need wall-clock time (repeatable)
                 --bypass-host             drive the host's own bypass for the whole
                                           render (processBlockBypassed)
                 --offline                 render as a host's offline bounce does: the
                                           plug-in is told before preparing that it
                                           does not run in real time (VST3 offline
                                           process mode, LV2 freewheeling)
                 --blocks-random SEED      random block sizes between 1 and --block
                 --prepare-block N         prepare for blocks of at most N samples,
                                           then hand over blocks of --block samples
                                           anyway, as some hosts do
                 --tempo BPM               the transport's tempo (default 120; any
                                           number incl. 0, negative, nan or inf,
                                           or "none" for a transport with no tempo)
                 --state-out FILE          save the state after the render (as
                                           save-state does)
  save-state     write the plug-in's state to FILE: the format's host state (what a
                 DAW stores), or with --raw the plug-in's own state blob.
  restore-state  load FILE into a fresh instance, then print as `list` does. Here
                 --set and --state-in set the instance up before FILE is restored,
                 so a test can see whether a restore changed anything.
  state-dump     print JSON with the plug-in's own state blob (size, base64);
                 --out also writes the blob's bytes.
  editor         open the plug-in's editor as a window (needs a display) while a
                 tone plays through it, --cycles times (default 1), each for
                 --open-ms milliseconds (default 200); print JSON: cycles, how
                 many showed, the editor's width and height, and how many times
                 its size changed while it was shown ("resized").

Exit codes: 0 success, 2 bad command line, 3 missing file, 4 plug-in failed to
load, 5 unknown parameter, 6 bad parameter value, 7 bus layout refused,
8 file could not be read or written. Errors are one line on stderr.
)";
}

} // namespace vantorel::testhost
