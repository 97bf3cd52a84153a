// Damaged states through both formats of every product: a restore refuses them whole, leaves every
// parameter as it was, and nothing of the damage reaches the host as an exception.

#include "support/ProductBinaries.h"
#include "support/StateBlob.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

namespace vantorel::integration
{
namespace
{
// Set before each restore, on parameters every product has. The states carry other values for
// them, which would show if a state were taken. (Values at either end of a range stay away: set
// so through JUCE's LV2 hosting, a restored state does not move them in the test host.)
const std::vector<std::string> settingsBefore{ "--set", "input=-2", "--set", "output=3" };

/** A state of every product, with this entry for "output" beside values for the other two. */
std::string stateWithOutputEntry (const std::string& outputEntry)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="input" value="9.0"/>)"
           R"(<PARAM id="levelmatch" value="1.0"/>)" +
           outputEntry + "</PARAMS>";
}

const std::string soundState = stateWithOutputEntry (R"(<PARAM id="output" value="6.0"/>)");

/** The test host's listing after these arguments and the settings made before any restore. */
juce::var listingAfter (std::vector<std::string> arguments)
{
    arguments.insert (arguments.end(), settingsBefore.begin(), settingsBefore.end());
    return runTestHostForJson (arguments);
}

/** Every parameter of the first listing holds the same value in the second. */
void expectSameValues (const juce::var& before, const juce::var& after)
{
    const auto* parameters = before["parameters"].getArray();
    ASSERT_TRUE (parameters != nullptr && ! parameters->isEmpty());

    for (const auto& parameter : *parameters)
    {
        const auto id = parameter["id"].toString();
        const auto restored = parameterById (after, id);
        ASSERT_TRUE (restored.isObject()) << id;
        EXPECT_EQ ((double) restored["value"], (double) parameter["value"]) << id;
    }
}

/** The sound state's values: a restore took it. */
void expectSoundStateTaken (const juce::var& listing)
{
    EXPECT_NEAR ((double) parameterById (listing, "input")["value"], 9.0, 1.0e-4);
    EXPECT_NEAR ((double) parameterById (listing, "output")["value"], 6.0, 1.0e-4);
    EXPECT_EQ ((double) parameterById (listing, "levelmatch")["value"], 1.0);
}

struct DamagedEntry
{
    const char* name;
    const char* outputEntry;
};

void PrintTo (const DamagedEntry& entry, std::ostream* out)
{
    *out << entry.name;
}

// JUCE keeps both of two equal attributes: the parameter would play the first and a save would
// write the last.
const DamagedEntry damagedEntries[] = {
    { "ValueTwice", R"(<PARAM id="output" value="6.0" value="-3.0"/>)" },
    { "IdTwice", R"(<PARAM id="output" id="input" value="6.0"/>)" },
    { "NanSecond", R"(<PARAM id="output" value="6.0" value="nan"/>)" },
    // JUCE reads a "base64:" attribute as binary data of the size it states.
    { "BinaryValueOfNegativeSize", R"(<PARAM id="output" base64:value="-8.AAAAAAAAAAA"/>)" },
};

class DamagedBlob : public ::testing::TestWithParam<std::tuple<ProductBinary, DamagedEntry>>
{
protected:
    ScratchFolder scratch;
};

TEST_P (DamagedBlob, IsRefusedAndLeavesEveryParameterAsItWas)
{
    const auto& [plugin, damaged] = GetParam();
    const auto blobFile = scratch.path ("damaged.blob");
    writeBytes (blobFile, makeBlob (stateWithOutputEntry (damaged.outputEntry)));

    const auto before = listingAfter ({ "list", plugin.binary.path });
    const auto after = listingAfter ({ "restore-state", plugin.binary.path, "--raw", "--in", blobFile });
    expectSameValues (before, after);
}

class SoundBlob : public ::testing::TestWithParam<ProductBinary>
{
protected:
    ScratchFolder scratch;
};

// The refusals above are the damage's doing: the same state without it is taken.
TEST_P (SoundBlob, IsTaken)
{
    const auto blobFile = scratch.path ("sound.blob");
    writeBytes (blobFile, makeBlob (soundState));

    expectSoundStateTaken (
        listingAfter ({ "restore-state", GetParam().binary.path, "--raw", "--in", blobFile }));
}

/** The LV2 host state with the plug-in's state string (JUCE's LV2 wrapper stores its blob as
    one string property) replaced by this text. */
std::string withStateString (std::string hostState, const std::string& stateString)
{
    const auto key = hostState.find (":StateString>");
    const auto open = key == std::string::npos ? key : hostState.find ('"', key);
    const auto close = open == std::string::npos ? open : hostState.find ('"', open + 1);

    if (close == std::string::npos)
    {
        ADD_FAILURE() << "no state string in the LV2 state:\n" << hostState;
        return hostState;
    }

    return hostState.replace (open + 1, close - open - 1, stateString);
}

struct DamagedStateString
{
    const char* name;
    std::string (*make)(); // the state string
};

void PrintTo (const DamagedStateString& damaged, std::ostream* out)
{
    *out << damaged.name;
}

/** The sound state's string after its size. */
std::string soundStateBytes()
{
    const auto text = lv2StateString (makeBlob (soundState));
    return text.substr (text.find ('.'));
}

// The size before the dot is read as a signed number and allocated as an unsigned one.
const DamagedStateString damagedStateStrings[] = {
    { "NegativeSize", [] { return "-" + lv2StateString (makeBlob (soundState)); } },
    { "MinusOne", [] { return "-1" + soundStateBytes(); } },
    { "MostNegativeSize", [] { return "-2147483648" + soundStateBytes(); } },
    { "NegativeSizeNoBytes", [] { return std::string ("-64."); } },
};

/** The plug-in's LV2 host state, as a host saved it, with this state string: in a file. */
std::string lv2HostStateFileWith (const PluginBinary& plugin,
                                  const ScratchFolder& scratch,
                                  const std::string& stateString)
{
    const auto saved = scratch.path ("saved.state");
    const auto save = runTestHost ({ "save-state", plugin.path, "--out", saved });
    EXPECT_EQ (save.exitCode, 0) << describe (save);

    const auto text = withStateString (juce::File (saved).loadFileAsString().toStdString(), stateString);
    const auto file = scratch.path ("restored.state");
    writeBytes (file, juce::MemoryBlock (text.data(), text.size()));
    return file;
}

class DamagedLv2StateString : public ::testing::TestWithParam<std::tuple<ProductBinary, DamagedStateString>>
{
protected:
    ScratchFolder scratch;
};

TEST_P (DamagedLv2StateString, IsRefusedAndLeavesEveryParameterAsItWas)
{
    const auto& [plugin, damaged] = GetParam();
    const auto stateFile = lv2HostStateFileWith (plugin.binary, scratch, damaged.make());

    const auto before = listingAfter ({ "list", plugin.binary.path });
    const auto after = listingAfter ({ "restore-state", plugin.binary.path, "--in", stateFile });
    expectSameValues (before, after);
}

class SoundLv2StateString : public ::testing::TestWithParam<ProductBinary>
{
protected:
    ScratchFolder scratch;
};

TEST_P (SoundLv2StateString, IsTaken)
{
    const auto& plugin = GetParam().binary;
    const auto stateFile = lv2HostStateFileWith (plugin, scratch, lv2StateString (makeBlob (soundState)));

    expectSoundStateTaken (listingAfter ({ "restore-state", plugin.path, "--in", stateFile }));
}

std::string productFormatCase (const ProductBinary& plugin, const char* name)
{
    return plugin.product + "_" + plugin.binary.format + "_" + name;
}

INSTANTIATE_TEST_SUITE_P (
    EveryProductBothFormats,
    DamagedBlob,
    ::testing::Combine (::testing::ValuesIn (productBinaries()), ::testing::ValuesIn (damagedEntries)),
    [] (const auto& info)
    { return productFormatCase (std::get<0> (info.param), std::get<1> (info.param).name); });

std::string productFormat (const ::testing::TestParamInfo<ProductBinary>& info)
{
    return info.param.product + "_" + info.param.binary.format;
}

INSTANTIATE_TEST_SUITE_P (EveryProductBothFormats,
                          SoundBlob,
                          ::testing::ValuesIn (productBinaries()),
                          productFormat);

INSTANTIATE_TEST_SUITE_P (EveryProduct,
                          DamagedLv2StateString,
                          ::testing::Combine (::testing::ValuesIn (productBinaries ("LV2")),
                                              ::testing::ValuesIn (damagedStateStrings)),
                          [] (const auto& info) {
                              return productFormatCase (std::get<0> (info.param),
                                                        std::get<1> (info.param).name);
                          });

INSTANTIATE_TEST_SUITE_P (EveryProduct,
                          SoundLv2StateString,
                          ::testing::ValuesIn (productBinaries ("LV2")),
                          productFormat);

} // namespace
} // namespace vantorel::integration
