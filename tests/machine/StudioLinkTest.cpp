/*
 * Checks the web address buildStudioUrl builds from the processor's six tone choice parameters.
 * The address is a fixed prefix under the online services' site root, followed by one field per
 * parameter in a fixed order, each carrying a slug from the studioSlugs tables. The fixture sets
 * choices either by index or by writing a raw value straight into the parameter's atomic. The raw
 * path covers how out-of-range values map to table rows. A final test ties each slug table's
 * length to its parameter's choice list and limits slugs to characters that need no escaping.
 */
#include "machine/MachineParameters.h"
#include "machine/StudioLink.h"
#include "machine/StudioSlugs.h"
#include "machine/VantorelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantorel::machine
{
namespace
{
// The six choice parameters carried in the address. The full-address tests show that no other
// parameter adds a field.
const char* const toneIds[] = { paramIds::preamp,      paramIds::speed, paramIds::character,
                                paramIds::compression, paramIds::air,   paramIds::wowFlutter };

class StudioLinkTest : public ::testing::Test
{
protected:
    // Assigning an int to an AudioParameterChoice selects that row. A failing ASSERT returns only
    // from this helper, not from the calling test.
    void setIndex (const char* id, int index)
    {
        auto* param = dynamic_cast<juce::AudioParameterChoice*> (processor.getParameterTree().getParameter (id));
        ASSERT_NE (param, nullptr) << id;
        *param = index;
    }

    /** Puts a raw value into the parameter as a host or a restored state might leave it. */
    void setRaw (const char* id, float raw) { processor.getParameterTree().getRawParameterValue (id)->store (raw); }

    juce::String url() { return buildStudioUrl (processor); }

    juce::String root() { return processor.getOnlineServices().getSiteRoot(); }

    VantorelAudioProcessor processor;
};

TEST_F (StudioLinkTest, AllChoicesAtTheirFirstRow)
{
    for (auto* id : toneIds)
        setIndex (id, 0);

    EXPECT_EQ (url(), root() + "/studio?src=plugin&product=machine&preamp=transparent&tape-speed=ips-3-75"
                               "&tape-character=vintage-dark&compression=off&air=off&wow-flutter=off");
}

TEST_F (StudioLinkTest, AllChoicesAtTheirLastRow)
{
    // A normalised value of 1 selects the last row of every choice.
    for (auto* id : toneIds)
        processor.getParameterTree().getParameter (id)->setValueNotifyingHost (1.0f);

    EXPECT_EQ (url(), root() + "/studio?src=plugin&product=machine&preamp=crushed&tape-speed=ips-30"
                               "&tape-character=modern-crisp&compression=squashed&air=deep-clean"
                               "&wow-flutter=meltdown");
}

// Each parameter lands in its own field, whatever the others hold, and the fields keep their
// order.
TEST_F (StudioLinkTest, EachChoiceGoesToItsOwnFieldInAFixedOrder)
{
    struct Case
    {
        const char* id;
        int index;
        const char* pair;
    };
    // Each case sets a different parameter, so a field that read from the wrong parameter would
    // show the wrong slug.
    const Case cases[] = {
        { paramIds::preamp, 6, "preamp=hot" },
        { paramIds::speed, 1, "tape-speed=ips-7-5" },
        { paramIds::character, 4, "tape-character=balanced-smooth" },
        { paramIds::compression, 4, "compression=glue" },
        { paramIds::air, 4, "air=de-mud" },
        { paramIds::wowFlutter, 2, "wow-flutter=haze" },
    };

    for (const auto& c : cases)
        setIndex (c.id, c.index);

    const auto address = url();
    ASSERT_TRUE (address.startsWith (root() + "/studio?src=plugin&product=machine&"));

    // Each pair must appear after the previous one. indexOf gives -1 when a pair is missing, and
    // since previous starts at -1, a missing first pair also fails the greater-than check.
    int previous = -1;
    for (const auto& c : cases)
    {
        const auto at = address.indexOf (juce::String ("&") + c.pair);
        EXPECT_GT (at, previous) << c.pair << " in " << address;
        previous = at;
    }
    // The last field ends the address with no trailing separator.
    EXPECT_TRUE (address.endsWith ("&wow-flutter=haze"));
}

// Raw values outside the table (a host writing the raw value, a damaged state) are truncated
// toward zero and clamped to the table's rows.
TEST_F (StudioLinkTest, RawValuesOutsideTheTablesAreClamped)
{
    struct Case
    {
        float raw;
        const char* preamp;
        const char* speed;
    };
    // Truncation toward zero makes 2.9 row 2 and 3.99 row 3, and -0.5 row 0. Anything past the
    // last row, including infinity, lands on the last row, while NaN and negative infinity go to
    // row 0. The speed table has four rows, so 3.99 already reaches its last row while preamp does
    // not.
    const Case cases[] = {
        { -1.0f, "transparent", "ips-3-75" },
        { -0.5f, "transparent", "ips-3-75" },
        { 2.9f, "clean-boost", "ips-15" },
        { 3.99f, "clean-loud", "ips-30" },
        { 8.5f, "crushed", "ips-30" },
        { 1.0e9f, "crushed", "ips-30" },
        { std::numeric_limits<float>::infinity(), "crushed", "ips-30" },
        { -std::numeric_limits<float>::infinity(), "transparent", "ips-3-75" },
        { std::numeric_limits<float>::quiet_NaN(), "transparent", "ips-3-75" },
    };

    for (const auto& c : cases)
    {
        setRaw (paramIds::preamp, c.raw);
        setRaw (paramIds::speed, c.raw);
        const auto address = url();
        // The trailing & makes the match exact, so a slug that only begins with the expected one
        // does not pass.
        EXPECT_TRUE (address.contains (juce::String ("&preamp=") + c.preamp + "&")) << c.raw << ": " << address;
        EXPECT_TRUE (address.contains (juce::String ("&tape-speed=") + c.speed + "&")) << c.raw << ": " << address;
    }
}

TEST_F (StudioLinkTest, EverySlugTableMatchesItsChoiceList)
{
    struct Table
    {
        const char* id;
        std::vector<const char*> slugs;
    };
    // Copies each slug array into a vector so that tables of different lengths fit one Table type.
    const auto asVector = [] (const auto& table) { return std::vector<const char*> (table.begin(), table.end()); };
    const Table tables[] = {
        { paramIds::preamp, asVector (studioSlugs.preamp) },
        { paramIds::speed, asVector (studioSlugs.speed) },
        { paramIds::character, asVector (studioSlugs.character) },
        { paramIds::compression, asVector (studioSlugs.compression) },
        { paramIds::air, asVector (studioSlugs.air) },
        { paramIds::wowFlutter, asVector (studioSlugs.wowFlutter) },
    };

    for (const auto& table : tables)
    {
        auto* param = dynamic_cast<juce::AudioParameterChoice*> (processor.getParameterTree().getParameter (table.id));
        ASSERT_NE (param, nullptr) << table.id;
        // Equal lengths let a choice index map one-to-one onto a slug.
        EXPECT_EQ (static_cast<int> (table.slugs.size()), param->choices.size()) << table.id;

        // Slugs go into the address unescaped: lower-case letters, digits and dashes only.
        for (const auto* slug : table.slugs)
        {
            ASSERT_NE (slug, nullptr) << table.id;
            EXPECT_TRUE (juce::String (slug).containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-")) << slug;
        }
    }
}

} // namespace
} // namespace vantorel::machine
