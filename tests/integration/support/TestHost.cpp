/*
 * Locates the Machine's and Compressor's built binaries, runs the test host as a child process and
 * turns its output into JSON values, writes files, and keeps a temporary folder per test.
 * runTestHost is the single way in to the host; runTestHostForJson and parseJsonLines read its
 * standard output as one document or one document per line, and failures are reported to the
 * running gtest test instead of thrown.
 */
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantorel::integration
{

void PrintTo (const PluginBinary& binary, std::ostream* out)
{
    *out << binary.format;
}

std::string productOf (const PluginBinary& binary)
{
    // Takes the file name after the first "Vantorel": "VantorelEcho.vst3" gives "Echo"; a name
    // without it gives an empty string.
    return juce::File (binary.path)
        .getFileNameWithoutExtension()
        .fromFirstOccurrenceOf ("Vantorel", false, false)
        .toStdString();
}

PluginBinary machineVst3()
{
    return { "VST3", VANTOREL_MACHINE_VST3 };
}

PluginBinary machineLv2()
{
    return { "LV2", VANTOREL_MACHINE_LV2 };
}

std::vector<PluginBinary> machineBinaries()
{
    return { machineVst3(), machineLv2() };
}

PluginBinary compressorVst3()
{
    return { "VST3", VANTOREL_COMPRESSOR_VST3 };
}

PluginBinary compressorLv2()
{
    return { "LV2", VANTOREL_COMPRESSOR_LV2 };
}

std::vector<PluginBinary> compressorBinaries()
{
    return { compressorVst3(), compressorLv2() };
}

std::string machineLv2Uri()
{
    return VANTOREL_MACHINE_LV2_URI;
}

std::string machineLv2Folder()
{
    return lv2FolderOf (machineLv2());
}

std::string compressorLv2Uri()
{
    return VANTOREL_COMPRESSOR_LV2_URI;
}

std::string lv2FolderOf (const PluginBinary& binary)
{
    // For an LV2 binary, whose path is the bundle folder, this is the folder around the bundle.
    return juce::File (binary.path).getParentDirectory().getFullPathName().toStdString();
}

ProcessResult runTestHost (const std::vector<std::string>& arguments, const std::string& display, int timeoutMs)
{
    // JUCE's message thread inside the plug-ins opens the X display, ":0" when DISPLAY is
    // unset, and the process dies with that display. A name that is no display keeps the
    // plug-ins away from any X server that happens to run here.
    return runProcess (VANTOREL_TESTHOST, arguments, { { "DISPLAY", display.empty() ? "no-display" : display } },
                       timeoutMs);
}

std::string describe (const ProcessResult& result)
{
    // Each stream is cut to its first 2000 characters to keep failure messages short.
    return "exit " + std::to_string (result.exitCode) + (result.crashed ? " (crashed)" : "") +
           (result.timedOut ? " (killed at the time limit)" : "") + "\nstdout:\n" +
           result.out.substr (0, 2000) + "\nstderr:\n" + result.err.substr (0, 2000);
}

juce::var runTestHostForJson (const std::vector<std::string>& arguments, const std::string& display, int timeoutMs)
{
    const auto result = runTestHost (arguments, display, timeoutMs);

    // A failure is recorded but the test goes on, so callers must cope with the void var returned.
    if (result.exitCode != 0)
    {
        ADD_FAILURE() << "the test host failed: " << describe (result);
        return {};
    }

    juce::var parsed;

    if (juce::JSON::parse (juce::String (result.out), parsed).failed())
    {
        ADD_FAILURE() << "the test host printed no JSON: " << describe (result);
        return {};
    }

    return parsed;
}

std::vector<juce::var> parseJsonLines (const std::string& text)
{
    std::vector<juce::var> lines;

    for (const auto& line : juce::StringArray::fromLines (juce::String (text)))
    {
        // Blank lines are skipped and unparsable ones are reported and dropped, so the index of a
        // var need not match its line in the output.
        if (line.trim().isEmpty())
            continue;

        juce::var parsed;

        if (juce::JSON::parse (line, parsed).failed())
            ADD_FAILURE() << "not a JSON line: " << line;
        else
            lines.push_back (parsed);
    }

    return lines;
}

juce::var parameterById (const juce::var& listing, const juce::String& id)
{
    // The first parameter with a matching id wins; a listing without a "parameters" array gives a
    // void var.
    if (const auto* parameters = listing["parameters"].getArray())
        for (const auto& parameter : *parameters)
            if (parameter["id"].toString() == id)
                return parameter;

    return {};
}

void writeBytes (const std::string& path, const juce::MemoryBlock& bytes)
{
    juce::FileOutputStream out{ juce::File (path) };

    // The stream is rewound and truncated because one opened on an existing file would append to
    // it; this way the file ends up holding exactly the bytes.
    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk() ||
        ! out.write (bytes.getData(), bytes.getSize()))
        ADD_FAILURE() << "cannot write " << path;
}

ScratchFolder::ScratchFolder()
{
    std::string pattern = "/tmp/vantorel-integration-XXXXXX";

    // mkdtemp replaces the X's in place, so afterwards pattern holds the name of the folder it
    // made.
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot create a scratch folder");

    root = juce::File (pattern);
}

ScratchFolder::~ScratchFolder()
{
    // Everything the test left in the folder goes with it.
    root.deleteRecursively();
}

std::string ScratchFolder::path (const std::string& name) const
{
    // Only the path is built; no file is made.
    return root.getChildFile (juce::String (name)).getFullPathName().toStdString();
}

} // namespace vantorel::integration
