// What a restore refuses whole: states whose entries carry one attribute twice or binary data, which
// JUCE would misread. The parameters keep their values, and a save then writes what plays.

#include "../ui/KitTestSupport.h"
#include "shared/processor/ProcessorFrame.h"

#include <gtest/gtest.h>

namespace vantorel::frame
{
namespace
{
struct Values
{
    float gain = 0.0f;
    float mode = 0.0f;
    float flag = 0.0f;
};

Values liveValues (juce::AudioProcessorValueTreeState& tree)
{
    return { tree.getRawParameterValue ("gain")->load(), tree.getRawParameterValue ("mode")->load(),
             tree.getRawParameterValue ("flag")->load() };
}

/** The values the tree writes when it is saved. */
Values savedValues (juce::AudioProcessorValueTreeState& tree)
{
    juce::MemoryBlock blob;
    saveState (tree, blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    const auto valueOf = [&] (const char* id)
    {
        const auto* entry = xml != nullptr ? xml->getChildByAttribute ("id", id) : nullptr;
        return entry != nullptr ? (float) entry->getDoubleAttribute ("value") : -1000.0f;
    };

    return { valueOf ("gain"), valueOf ("mode"), valueOf ("flag") };
}

void restoreFromText (juce::AudioProcessorValueTreeState& tree, const juce::String& entries)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<PARAMS>" + entries + "</PARAMS>"), blob);
    restoreState (tree, blob.getData(), (int) blob.getSize());
}

void expectValues (const Values& actual, const Values& expected, const char* what)
{
    EXPECT_EQ (actual.gain, expected.gain) << what;
    EXPECT_EQ (actual.mode, expected.mode) << what;
    EXPECT_EQ (actual.flag, expected.flag) << what;
}

// Set before each restore; every state below would move all three if it were taken.
const Values before{ -5.0f, 1.0f, 0.0f };
const juce::String otherEntries = R"(<PARAM id="mode" value="2.0"/><PARAM id="flag" value="1.0"/>)";

TEST (RestoreState, RefusesEntriesThatJuceWouldMisread)
{
    struct Case
    {
        const char* name;
        juce::String gainEntry;
    };

    // JUCE reads a "base64:" attribute as the binary data of the property it names, at the size
    // written before the dot.
    const auto binaryGain = "base64:value=\"" + juce::MemoryBlock ("6.0", 3).toBase64Encoding() + "\"";

    const Case cases[] = {
        { "value twice", R"(<PARAM id="gain" value="6.0" value="-3.0"/>)" },
        { "id twice", R"(<PARAM id="gain" id="mode" value="6.0"/>)" },
        { "not a number second", R"(<PARAM id="gain" value="6.0" value="nan"/>)" },
        { "not a number first", R"(<PARAM id="gain" value="nan" value="6.0"/>)" },
        { "value and its binary form", "<PARAM id=\"gain\" value=\"6.0\" " + binaryGain + "/>" },
        { "binary value", "<PARAM id=\"gain\" " + binaryGain + "/>" },
        { "binary value of a negative size", R"(<PARAM id="gain" base64:value="-8.AAAAAAAAAAA"/>)" },
        { "binary value of a huge size", R"(<PARAM id="gain" base64:value="100000000.AAAA"/>)" },
    };

    for (const auto& c : cases)
    {
        test::TreeHost host;
        auto& tree = host.tree;
        restoreFromText (tree, R"(<PARAM id="gain" value="-5.0"/><PARAM id="mode" value="1.0"/>)");
        expectValues (liveValues (tree), before, "set up");

        EXPECT_NO_THROW (restoreFromText (tree, c.gainEntry + otherEntries)) << c.name;

        expectValues (liveValues (tree), before, c.name);
        expectValues (savedValues (tree), before, c.name);
    }
}

TEST (RestoreState, TakesTheSameEntriesWithEachAttributeOnce)
{
    test::TreeHost host;
    auto& tree = host.tree;
    restoreFromText (tree, R"(<PARAM id="gain" value="6.0"/>)" + otherEntries);

    expectValues (liveValues (tree), { 6.0f, 2.0f, 1.0f }, "live");
    expectValues (savedValues (tree), { 6.0f, 2.0f, 1.0f }, "saved");
}

} // namespace
} // namespace vantorel::frame
