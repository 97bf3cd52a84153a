#include "machine/MachineBuildStamp.h"

#include <gtest/gtest.h>

namespace vantorel::machine
{
namespace
{

// The About box shows it as it comes: "YYYY-MM-DD HH:MM:SS", printable throughout.
TEST (MachineBuildStamp, IsAnIsoDateAndTime)
{
    const auto stamp = machineBuildStamp();
    ASSERT_EQ (stamp.length(), 19) << stamp;

    for (int i = 0; i < stamp.length(); ++i)
    {
        const auto expected = juce::String ("dddd-dd-dd dd:dd:dd")[i];
        if (expected == 'd')
            EXPECT_TRUE (juce::CharacterFunctions::isDigit (stamp[i])) << stamp;
        else
            EXPECT_EQ (stamp[i], expected) << stamp;
    }
}

} // namespace
} // namespace vantorel::machine
