#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testhost
{

enum class Command
{
    help,
    list,
    render,
    saveState,
    restoreState,
    stateDump,
    editor
};

/** One "id=value" given with --set. */
struct ParameterSetting
{
    std::string id;
    std::string value;
};

/** One "sample:id=value" given with --set-at: the change takes effect at that sample. */
struct ScheduledSetting
{
    std::int64_t sample = 0;
    ParameterSetting setting;
};

/** One "sample:milliseconds" given with --pause-at. */
struct ScheduledPause
{
    std::int64_t sample = 0;
    int milliseconds = 0;
};

struct Options
{
    Command command = Command::help;
    std::string plugin;
    std::vector<std::string> lv2Paths;
    std::string inFile;
    std::string outFile;
    std::string stateIn;
    std::string stateOut;
    int blockSize = 512;
    /** The block size announced when preparing, when it differs from the blocks handed over. */
    std::optional<int> preparedBlockSize;
    std::optional<double> sampleRate;
    std::vector<ParameterSetting> settings;
    std::vector<ScheduledSetting> scheduled;
    std::vector<ScheduledPause> pauses;
    bool bypassHost = false;
    /** Runs the instance as a host's offline bounce does: not in real time, from the start. */
    bool offline = false;
    std::optional<std::uint32_t> randomBlocksSeed;
    /** The transport's tempo in bpm (any number, even nan or inf); empty reports no tempo. */
    std::optional<double> tempoBpm = 120.0;
    bool rawState = false;
    int editorCycles = 1;
    int editorOpenMs = 200;
};

/** Reads the command line; throws HostError (usage) on anything it cannot make sense of. */
Options parseCommandLine (const std::vector<std::string>& arguments);

/** The text printed by --help. */
std::string helpText();

} // namespace vantorel::testhost
