#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

namespace
{
// Processors read and write the per-user settings folder under $HOME: give every test run a
// fresh, private home so tests never touch the real user's files or each other's.
std::string useFreshHomeDirectory()
{
    std::string pattern = "/tmp/vantorel-test-home-XXXXXX";

    if (mkdtemp (pattern.data()) == nullptr)
        return {};

    setenv ("HOME", pattern.c_str(), 1);
    return pattern;
}
} // namespace

int main (int argc, char** argv)
{
    const auto freshHome = useFreshHomeDirectory();
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();

    if (! freshHome.empty())
        juce::File (freshHome).deleteRecursively();

    return result;
}
