// Saving and restoring the Machine's state through each format, and what a restore refuses.

#include "support/StateBlob.h"
#include "support/TestAudio.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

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

/** The tempting state with `depth` nested elements inside its root, after the parameters. */
std::string nestedState (int depth)
{
    std::string opening, closing;

    for (int level = 0; level < depth; ++level)
    {
        opening += "<a>";
        closing += "</a>";
    }

    auto xml = tempting;
    xml.insert (xml.rfind ("</PARAMS>"), opening + closing);
    return xml;
}

/** The tempting state padded past any size a saved state has, in an attribute of one element. */
std::string oversizedState()
{
    auto xml = tempting;
    xml.insert (xml.rfind ("</PARAMS>"), "<PAD text=\"" + std::string (1 << 20, 'x') + "\"/>");
    return xml;
}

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
    // Deep enough to overflow the parser's stack if it were parsed at all.
    { "NestedTooDeepForTheStack", [] { return makeBlob (nestedState (26000)); } },
    // Well-formed and cheap to parse, but nested far deeper than any saved state.
    { "NestedDeeperThanAnyState", [] { return makeBlob (nestedState (300)); } },
    { "FarLargerThanAnyState", [] { return makeBlob (oversizedState()); } },
    // A length field that promises more than the blob holds: what the blob holds is checked.
    { "DeepWithALengthFieldPastTheEnd", [] { return makeBlob (stateMagic, 0x7fffffff, nestedState (26000), true); } },
};

/** Every parameter of the listing is a number within its range. */
void expectEveryValueFiniteAndInRange (const juce::var& listing)
{
    const auto* parameters = listing["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);

    for (const auto& parameter : *parameters)
    {
        const auto value = (double) parameter["value"];
        EXPECT_TRUE (std::isfinite (value)) << parameter["id"].toString();
        EXPECT_GE (value, (double) parameter["min"]) << parameter["id"].toString();
        EXPECT_LE (value, (double) parameter["max"]) << parameter["id"].toString();
    }
}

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
    expectEveryValueFiniteAndInRange (listing);
}

struct StoredValue
{
    const char* name;
    const char* text; // the "value" of "input" and "output" in the blob
    enum { keeps, lowest, highest } outcome;
};

void PrintTo (const StoredValue& value, std::ostream* out)
{
    *out << value.name;
}

const StoredValue storedValues[] = {
    { "nan", "nan", StoredValue::keeps },
    { "NaN", "NaN", StoredValue::keeps },
    { "MinusNan", "-nan", StoredValue::keeps },
    { "NanWithPayload", "nan(123)", StoredValue::keeps },
    { "Infinity", "inf", StoredValue::highest },
    { "MinusInfinity", "-inf", StoredValue::lowest },
    { "BeyondDouble", "1e999", StoredValue::highest },
    { "Huge", "-1e30", StoredValue::lowest },
};

class MachineStoredValue : public ::testing::TestWithParam<std::tuple<PluginBinary, StoredValue>>
{
protected:
    ScratchFolder scratch;
};

// A value that is not a number leaves its parameter as it was, like a missing entry; the rest of
// the state is taken, and a value out of range is clamped to the range.
TEST_P (MachineStoredValue, LeavesEveryParameterFiniteAndInRange)
{
    const auto& [plugin, stored] = GetParam();
    const auto blobFile = scratch.path ("values.blob");
    writeBytes (blobFile, makeBlob (paramsXml ({ { "input", stored.text }, { "output", stored.text }, { "preamp", "8.0" } })));

    const auto listing = runTestHostForJson ({ "restore-state", plugin.path, "--raw", "--in", blobFile,
                                               "--set", "input=-2", "--set", "output=3" });
    expectEveryValueFiniteAndInRange (listing);
    EXPECT_EQ ((double) parameterById (listing, "preamp")["value"], 8.0);

    for (const auto& [id, before] : { std::pair { "input", -2.0 }, std::pair { "output", 3.0 } })
    {
        const auto parameter = parameterById (listing, id);
        const auto expected = stored.outcome == StoredValue::keeps    ? before
                              : stored.outcome == StoredValue::lowest ? (double) parameter["min"]
                                                                      : (double) parameter["max"];
        EXPECT_NEAR ((double) parameter["value"], expected, 1.0e-4) << id;
    }
}

// A session saved with a broken output gain still sounds, and saves a sound state again.
TEST_P (MachineState, StateHoldingNanRestoresToASoundingMachine)
{
    constexpr double sampleRate = 48000.0;
    const auto blobFile = scratch.path ("nan.blob");
    const auto inFile = scratch.path ("in.wav");
    const auto outFile = scratch.path ("out.wav");
    const auto savedFile = scratch.path ("saved.blob");
    writeBytes (blobFile, makeBlob (paramsXml ({ { "input", "nan" }, { "output", "nan" } })));
    const auto input = makeToneWithNoise (2, 24000, sampleRate, 7);
    writeFloatWav (inFile, input, sampleRate);

    const auto render = runTestHost ({ "render", GetParam().path, "--in", inFile, "--out", outFile,
                                       "--state-in", blobFile, "--raw", "--state-out", savedFile });
    ASSERT_EQ (render.exitCode, 0) << describe (render);

    const auto output = readWavFile (outFile);
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());

    for (int c = 0; c < 2; ++c)
    {
        const auto level = output.getRMSLevel (c, 12000, 12000);
        EXPECT_TRUE (std::isfinite (level)) << "channel " << c;
        EXPECT_GT (level, 0.5f * input.getRMSLevel (c, 12000, 12000)) << "channel " << c;
    }

    juce::MemoryBlock saved;
    ASSERT_TRUE (juce::File (savedFile).loadFileAsData (saved));
    const auto values = parameterValuesIn (decodeBlob (saved));
    EXPECT_EQ (values.size(), 12u);

    for (const auto& [id, value] : values)
        EXPECT_TRUE (std::isfinite (value)) << id;
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineState,
                          ::testing::ValuesIn (machineBinaries()),
                          [] (const auto& info) { return info.param.format; });

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineStoredValue,
                          ::testing::Combine (::testing::ValuesIn (machineBinaries()),
                                              ::testing::ValuesIn (storedValues)),
                          [] (const auto& info)
                          { return std::get<0> (info.param).format + "_" + std::get<1> (info.param).name; });

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineStateRefusal,
                          ::testing::Combine (::testing::ValuesIn (machineBinaries()),
                                              ::testing::ValuesIn (refusedBlobs)),
                          [] (const auto& info)
                          { return std::get<0> (info.param).format + "_" + std::get<1> (info.param).name; });

} // namespace
} // namespace vantorel::integration
