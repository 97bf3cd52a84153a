#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

namespace
{
// Processors read and write the per-user settings folder under $HOME: give every test run a
// fresh, private home so tests never touch the real user's files or each other's.
void useFreshHomeDirectory()
{
    std::string pattern = "/tmp/vantorel-test-home-XXXXXX";

    if (mkdtemp (pattern.data()) != nullptr)
        setenv ("HOME", pattern.c_str(), 1);
}
} // namespace

int main (int argc, char** argv)
{
    useFreshHomeDirectory();
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();
    juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).deleteRecursively();
    return result;
}
