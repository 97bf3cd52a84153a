// The test host's own help and errors: one line on stderr and a distinct exit code.

#include "support/TestAudio.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

namespace vantorel::integration
{
namespace
{
// Each failing case must end with exactly its own code. Help exits with 0, so a successful run and
// any of these five codes can never be confused.
constexpr int usageError = 2;
constexpr int missingFile = 3;
constexpr int loadFailed = 4;
constexpr int unknownParameter = 5;
constexpr int badValue = 6;

// Both spellings must print usage and the exit-code table to stdout and leave stderr empty. This
// is the reverse of the error cases, which must leave stdout empty.
TEST (TestHostHelp, PrintsUsageAndSucceeds)
{
    for (const auto* flag : { "--help", "-h" })
    {
        const auto result = runTestHost ({ flag });
        EXPECT_EQ (result.exitCode, 0) << describe (result);
        EXPECT_NE (result.out.find ("Usage:"), std::string::npos);
        EXPECT_NE (result.out.find ("Exit codes"), std::string::npos);
        EXPECT_TRUE (result.err.empty());
    }
}

// One wrong invocation, with the exit code and the word its error line must contain.
struct BadCall
{
    // Doubles as the gtest instance name, so each must be unique and use only letters and digits.
    const char* name;
    std::vector<std::string> arguments; // with placeholders, see expand()
    int exitCode;
    const char* mentions; // a word the error line must contain
};

// Without this, gtest would print the struct's raw bytes when naming a failing case.
void PrintTo (const BadCall& call, std::ostream* out)
{
    *out << call.name;
}

/** A folder named like a VST3 bundle whose library is not a library. */
std::string bogusVst3 (const ScratchFolder& scratch)
{
    // Lays out Contents/x86_64-linux/Bogus.so inside the bundle, so the host gets as far as
    // opening the library. The parent folders are created first because replaceWithText writes
    // only the file.
    const auto bundle = scratch.folder().getChildFile ("Bogus.vst3");
    const auto library = bundle.getChildFile ("Contents/x86_64-linux/Bogus.so");
    library.getParentDirectory().createDirectory();
    // Plain text in place of a library makes the load fail; the BogusVst3Bundle case expects
    // loadFailed and the bundle's name.
    library.replaceWithText ("not a shared library");
    return bundle.getFullPathName().toStdString();
}

/** An LV2 bundle whose manifest describes no plug-in. */
std::string emptyLv2Bundle (const ScratchFolder& scratch)
{
    const auto bundle = scratch.folder().getChildFile ("Empty.lv2");
    bundle.createDirectory();
    // The manifest holds only a prefix declaration and no plug-in statements, so the bundle opens
    // but yields nothing to load.
    bundle.getChildFile ("manifest.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n");
    return bundle.getFullPathName().toStdString();
}

// Writes a 48 kHz float WAV named in.wav in the scratch folder. Besides serving as input,
// NotAPlugIn hands it to "list" as a plug-in and expects that name in the error.
std::string stereoWav (const ScratchFolder& scratch)
{
    const auto path = scratch.path ("in.wav");
    writeFloatWav (path, makeProgramme (2, 1000, 48000.0, 1), 48000.0);
    return path;
}

/** Replaces the placeholders: the Machine's binaries, a WAV file, broken bundles, and
    "@name" for a file of that name in the scratch folder. */
std::vector<std::string> expand (const std::vector<std::string>& arguments, const ScratchFolder& scratch)
{
    std::vector<std::string> expanded;

    // Placeholders must match whole arguments. "@o.wav" becomes a path for o.wav in the scratch
    // folder, and anything else, such as "volume=1", passes through unchanged.
    for (const auto& argument : arguments)
    {
        // Each {wav} writes the file again at the same path, so a list with it twice still yields
        // one valid file.
        if (argument == "{vst3}")
            expanded.push_back (machineVst3().path);
        else if (argument == "{lv2}")
            expanded.push_back (machineLv2().path);
        else if (argument == "{lv2-folder}")
            expanded.push_back (machineLv2Folder());
        else if (argument == "{missing-lv2-uri}")
            expanded.push_back (machineLv2Uri() + "-missing");
        else if (argument == "{wav}")
            expanded.push_back (stereoWav (scratch));
        else if (argument == "{bogus-vst3}")
            expanded.push_back (bogusVst3 (scratch));
        else if (argument == "{empty-lv2}")
            expanded.push_back (emptyLv2Bundle (scratch));
        else if (argument.rfind ("@", 0) == 0)
            expanded.push_back (scratch.path (argument.substr (1)));
        else
            expanded.push_back (argument);
    }

    return expanded;
}

// clang-format off
const BadCall badCalls[] = {
    { "NoArguments",               {},                                                      usageError,       "command" },
    { "UnknownCommand",            { "play" },                                              usageError,       "play" },
    { "UnknownOption",             { "list", "{vst3}", "--loud" },                          usageError,       "--loud" },
    { "NoPlugIn",                  { "list" },                                              usageError,       "plug-in" },
    { "RenderWithoutOutput",       { "render", "{vst3}", "--in", "{wav}" },                 usageError,       "--out" },
    { "PauseWithoutLength",        { "render", "{vst3}", "--in", "{wav}", "--out", "@o.wav", "--pause-at", "100" },
                                                                                            usageError,       "--pause-at" },
    { "BlockSizeZero",             { "list", "{vst3}", "--block", "0" },                    usageError,       "--block" },
    { "MissingPlugIn",             { "list", "@Nowhere.vst3" },                             missingFile,      "Nowhere.vst3" },
    { "MissingInputFile",          { "render", "{lv2}", "--in", "@absent.wav", "--out", "@o.wav" },
                                                                                            missingFile,      "absent.wav" },
    { "MissingStateFile",          { "restore-state", "{vst3}", "--in", "@absent.state" },  missingFile,      "absent.state" },
    { "BogusVst3Bundle",           { "list", "{bogus-vst3}" },                              loadFailed,       "Bogus.vst3" },
    { "Lv2BundleWithoutPlugIn",    { "list", "{empty-lv2}" },                               loadFailed,       "Empty.lv2" },
    { "UnknownLv2Uri",             { "list", "{missing-lv2-uri}", "--lv2-path", "{lv2-folder}" },
                                                                                            loadFailed,       "-missing" },
    { "NotAPlugIn",                { "list", "{wav}" },                                     loadFailed,       "in.wav" },
    { "UnknownParameter",          { "list", "{vst3}", "--set", "volume=1" },               unknownParameter, "volume" },
    { "UnknownParameterLv2",       { "list", "{lv2}", "--set", "volume=1" },                unknownParameter, "volume" },
    { "ScheduledUnknownParameter", { "render", "{vst3}", "--in", "{wav}", "--out", "@o.wav", "--set-at", "10:volume=1" },
                                                                                            unknownParameter, "volume" },
    { "GainOutOfRange",            { "list", "{vst3}", "--set", "input=30" },               badValue,         "input" },
    { "GainNotANumber",            { "list", "{lv2}", "--set", "output=loud" },             badValue,         "output" },
    { "UnknownChoice",             { "list", "{vst3}", "--set", "preamp=Fuzz" },            badValue,         "Fuzz" },
    { "ChoiceIndexPastTheEnd",     { "list", "{vst3}", "--set", "oversample=2" },           badValue,         "oversample" },
    { "SwitchNotOnOrOff",          { "list", "{vst3}", "--set", "bypass=maybe" },           badValue,         "maybe" },
};
// clang-format on

class TestHostErrors : public ::testing::TestWithParam<BadCall>
{
protected:
    // gtest builds a fresh fixture for every test, so each case writes its files into its own
    // folder.
    ScratchFolder scratch;
};

TEST_P (TestHostErrors, ExplainsInOneLineAndExitsWithItsCode)
{
    const auto& call = GetParam();
    // Placeholders are expanded first, so the files they create exist before the host starts.
    const auto result = runTestHost (expand (call.arguments, scratch));

    EXPECT_FALSE (result.crashed) << describe (result);
    EXPECT_EQ (result.exitCode, call.exitCode) << describe (result);
    EXPECT_TRUE (result.out.empty()) << describe (result);
    ASSERT_FALSE (result.err.empty());
    // The first newline must be the last character. "a\nb\n" gives 1 against 3 and fails, and
    // output with no newline gives npos and fails too.
    EXPECT_EQ (result.err.find ('\n'), result.err.size() - 1) << "one line: " << result.err;
    // rfind at position 0 checks that the line starts with the host's prefix.
    EXPECT_EQ (result.err.rfind ("vantorel-testhost: ", 0), 0u) << result.err;
    EXPECT_NE (result.err.find (call.mentions), std::string::npos) << result.err;
}

// Each case's name becomes the instance suffix, such as
// EveryMistake/TestHostErrors.ExplainsInOneLineAndExitsWithItsCode/NoArguments.
INSTANTIATE_TEST_SUITE_P (EveryMistake,
                          TestHostErrors,
                          ::testing::ValuesIn (badCalls),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace vantorel::integration
