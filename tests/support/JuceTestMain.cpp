#include "tools/common/HostXErrors.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <string_view>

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
// GoogleTest runs a death test's statement in a child that it starts with this flag, and the
// child ends inside the statement: it stays in its parent's fresh home, which the parent removes.
bool isDeathTestChild (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view (argv[i]).rfind ("--gtest_internal_run_death_test", 0) == 0)
            return true;

    return false;
}

// JUCE loads the X libraries when the first window opens and unloads them when its windowing
// shuts down. What libX11 keeps in its own globals for the process's life (its locale tables)
// then has nothing left pointing at it and the leak checker reports it, with no frames to name.
// Kept resident, the X libraries hold on to their caches as they do in any host.
void keepXLibrariesResident()
{
    for (const auto* name : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
                              "libXrender.so.1", "libXrandr.so.2" })
        dlopen (name, RTLD_NOW | RTLD_NODELETE);
}
} // namespace

int main (int argc, char** argv)
{
    const auto freshHome = isDeathTestChild (argc, argv) ? std::string{} : useFreshHomeDirectory();
    keepXLibrariesResident();
    vantorel::hosting::installHostXErrorHandler();
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();

    if (! freshHome.empty())
        juce::File (freshHome).deleteRecursively();

    return result;
}
