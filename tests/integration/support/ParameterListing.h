#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace vantorel::integration
{

/** One parameter as a host should list it. */
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* kind;
    std::vector<std::string> choices; // empty for continuous parameters
    double minimum;
    double maximum;
    double defaultValue;           // own units, or the default choice's index
    const char* middle = nullptr;  // the text at the middle of the normalised range, where it matters
};

/** The step texts of a switch. */
inline const std::vector<std::string> offOn { "Off", "On" };

/** Expects the listing (the test host's "list" output) to show the parameter with its name, kind,
    range and default, at its default. Reports failures to the running test. */
void expectListed (const juce::var& listing, const ExpectedParameter& expected);

/** The choice texts a listing gives a parameter. */
std::vector<std::string> choicesOf (const juce::var& parameter);

} // namespace vantorel::integration
