#pragma once

#include "support/ChildProcess.h"

#include <juce_core/juce_core.h>

#include <ostream>
#include <string>
#include <vector>

namespace vantorel::integration
{

// The child-process helpers are shared with the unit tests.
using namespace vantorel::test;

/** One built binary of the Machine and how the tests name its format. */
struct PluginBinary
{
    std::string format; ///< "VST3" or "LV2"
    std::string path;   ///< the .vst3 bundle or the LV2 bundle folder
};

/** Names the format in test names and failure messages. */
void PrintTo (const PluginBinary& binary, std::ostream* out);

/** The product a binary holds, as test names give it ("Machine", "Compressor", "Echo"). */
std::string productOf (const PluginBinary& binary);

PluginBinary machineVst3();
PluginBinary machineLv2();
std::vector<PluginBinary> machineBinaries();

PluginBinary compressorVst3();
PluginBinary compressorLv2();
std::vector<PluginBinary> compressorBinaries();

/** The LV2 plug-in URI and the folder that holds the LV2 bundle. */
std::string machineLv2Uri();
std::string machineLv2Folder();
std::string compressorLv2Uri();

/** The folder that holds an LV2 bundle: where an LV2 host is told to look (LV2_PATH). */
std::string lv2FolderOf (const PluginBinary& binary);

/** Runs the test host with these arguments, on the given X display (none when empty). */
ProcessResult runTestHost (const std::vector<std::string>& arguments,
                           const std::string& display = {},
                           int timeoutMs = defaultRunTimeoutMs);

/** Runs the test host, expects success and parses its standard output as one JSON document;
    reports a test failure (and returns a void var) otherwise. */
juce::var runTestHostForJson (const std::vector<std::string>& arguments,
                              const std::string& display = {},
                              int timeoutMs = defaultRunTimeoutMs);

/** Parses output of JSON lines into one var per line. */
std::vector<juce::var> parseJsonLines (const std::string& text);

/** The listing's parameter with this own identifier, or a void var. */
juce::var parameterById (const juce::var& listing, const juce::String& id);

/** Describes a process result for failure messages. */
std::string describe (const ProcessResult& result);

/** Writes the bytes to the file, an empty file for an empty block. */
void writeBytes (const std::string& path, const juce::MemoryBlock& bytes);

/** A fresh folder for one test's files, deleted with everything in it afterwards. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    std::string path (const std::string& name) const;
    const juce::File& folder() const noexcept { return root; }

private:
    juce::File root;
};

} // namespace vantorel::integration
