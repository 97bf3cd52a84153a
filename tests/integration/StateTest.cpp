// Saving and restoring the Machine's state through each format, and what a restore refuses.

#include "support/StateBlob.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

namespace vantorel::integration
{
namespace
{
struct SetValue
{
    const char* id;
    const char* argument; // what the host is given (choices by index: their texts are tested apart)
    double stored;        // the value the plug-in keeps, in its own units or as a step index
};

// Every parameter away from its default. LV2 hosts bypass through the plug-in's "enabled" port,
// which JUCE's LV2 module copies into "bypass" on every block; a write to "bypass" itself is
// overwritten there, so the LV2 case bypasses the way an LV2 host does.
std::vector<SetValue> nonDefaultValues (const std::string& format)
{
    return { { "input", "-7.5", -7.5 },
             { "preamp", "7", 7 },
             { "speed", "0", 0 },
             { "character", "3", 3 },
             { "compression", "7", 7 },
             { "air", "6", 6 },
             { "wowflutter", "6", 6 },
             { "oversample", "0", 0 },
             { "output", "12.3", 12.3 },
             { "levelmatch", "on", 1 },
             { format == "LV2" ? "enabled" : "bypass", "on", 1 },
             { "intbypass", "on", 1 } };
}

std::vector<std::string> withSettings (std::vector<std::string> arguments,
                                       const std::vector<SetValue>& values)
{
    for (const auto& value : values)
    {
        arguments.push_back ("--set");
        arguments.push_back (std::string (value.id) + "=" + value.argument);
    }

    return arguments;
}

const char* storedId (const SetValue& value)
{
    return std::string (value.id) == "enabled" ? "bypass" : value.id;
}

class MachineState : public ::testing::TestWithParam<PluginBinary>
{
protected:
    ScratchFolder scratch;
};

TEST_P (MachineState, FreshInstanceRestoresEveryValue)
{
    const auto values = nonDefaultValues (GetParam().format);
    const auto saved = scratch.path ("saved.state");
    const auto save = runTestHost (withSettings ({ "save-state", GetParam().path, "--out", saved }, values));
    ASSERT_EQ (save.exitCode, 0) << describe (save);

    const auto listing = runTestHostForJson ({ "restore-state", GetParam().path, "--in", saved });

    for (const auto& value : values)
    {
        const auto parameter = parameterById (listing, value.id);
        ASSERT_TRUE (parameter.isObject()) << value.id;
        EXPECT_NEAR ((double) parameter["value"], value.stored, 1.0e-4) << value.id;
    }
}

TEST_P (MachineState, BlobHasTheDocumentedLayout)
{
    const auto values = nonDefaultValues (GetParam().format);
    const auto dump = runTestHostForJson (withSettings ({ "state-dump", GetParam().path }, values));
    const auto blob = decodeBlob (blobFromDump (dump));

    ASSERT_GT (blob.size, stateHeaderBytes);
    EXPECT_EQ (blob.magic, stateMagic);
    EXPECT_EQ (blob.lengthField, blob.size - 9)
        << "the length field counts everything but the header and the zero";
    EXPECT_EQ (blob.lastByte, 0);
    EXPECT_EQ (blob.text.find ('\n'), std::string::npos) << "the XML is on one line";
    EXPECT_EQ (blob.text.find ('\0'), std::string::npos);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (blob.text.data(), (int) blob.text.size()));
    ASSERT_NE (xml, nullptr) << blob.text;
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getNumChildElements(), 12);

    for (const auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2) << child->toString();
    }

    // Values are kept in their own units, not normalised.
    const auto stored = parameterValuesIn (blob);

    for (const auto& value : values)
    {
        ASSERT_EQ (stored.count (storedId (value)), 1u) << storedId (value);
        EXPECT_NEAR (stored.at (storedId (value)), value.stored, 1.0e-4) << storedId (value);
    }
}

TEST_P (MachineState, RawBlobRestoresThroughTheFormat)
{
    // The plug-in's own blob handed over the way a host restoring a project hands it.
    const auto blobFile = scratch.path ("values.blob");
    const auto xml =
        paramsXml ({ { "input", "5.5" }, { "preamp", "4.0" }, { "output", "-3.0" }, { "air", "0.0" } });
    writeBytes (blobFile, makeBlob (xml));

    const auto listing = runTestHostForJson ({ "restore-state", GetParam().path, "--raw", "--in", blobFile });

    EXPECT_NEAR ((double) parameterById (listing, "input")["value"], 5.5, 1.0e-4);
    EXPECT_EQ ((double) parameterById (listing, "preamp")["value"], 4.0);
    EXPECT_NEAR ((double) parameterById (listing, "output")["value"], -3.0, 1.0e-4);
    EXPECT_EQ ((double) parameterById (listing, "air")["value"], 0.0);
}

struct RefusedBlob
{
    const char* name;
    juce::MemoryBlock (*make)();
};

void PrintTo (const RefusedBlob& blob, std::ostream* out)
{
    *out << blob.name;
}

// Each carries values that would be visible if the plug-in took them.
const std::string tempting = paramsXml ({ { "input", "9.0" }, { "preamp", "8.0" }, { "levelmatch", "1.0" } });

const RefusedBlob refusedBlobs[] = {
    { "EightBytes", [] { return makeBlob (stateMagic, 1, "", false); } },
    { "ZeroLength", [] { return makeBlob (stateMagic, 0, tempting, true); } },
    { "WrongMagic", [] { return makeBlob (0x21324357, (std::uint32_t) tempting.size(), tempting, true); } },
    { "OtherRoot",
      []
      {
          return makeBlob (
              paramsXml ({ { "input", "9.0" }, { "preamp", "8.0" }, { "levelmatch", "1.0" } }, "STATE"));
      } },
    { "NotXml", [] { return makeBlob ("PARAMS input=9"); } },
    { "Empty", [] { return juce::MemoryBlock(); } },
};

class MachineStateRefusal : public ::testing::TestWithParam<std::tuple<PluginBinary, RefusedBlob>>
{
protected:
    ScratchFolder scratch;
};

TEST_P (MachineStateRefusal, ChangesNothing)
{
    const auto& [plugin, refused] = GetParam();
    const auto blob = refused.make();
    const auto blobFile = scratch.path ("refused.blob");
    writeBytes (blobFile, blob);

    // Values set before the restore must survive it.
    const auto listing = runTestHostForJson ({ "restore-state", plugin.path, "--raw", "--in", blobFile,
                                               "--set", "input=-2", "--set", "preamp=4" });

    EXPECT_NEAR ((double) parameterById (listing, "input")["value"], -2.0, 1.0e-4);
    EXPECT_EQ ((double) parameterById (listing, "preamp")["value"], 4.0);
    EXPECT_EQ ((double) parameterById (listing, "levelmatch")["value"], 0.0);
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineState,
                          ::testing::ValuesIn (machineBinaries()),
                          [] (const auto& info) { return info.param.format; });

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineStateRefusal,
                          ::testing::Combine (::testing::ValuesIn (machineBinaries()),
                                              ::testing::ValuesIn (refusedBlobs)),
                          [] (const auto& info)
                          { return std::get<0> (info.param).format + "_" + std::get<1> (info.param).name; });

} // namespace
} // namespace vantorel::integration
