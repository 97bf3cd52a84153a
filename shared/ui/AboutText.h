#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The build stamp "YYYY-MM-DD HH:MM:SS" from the compiler's __DATE__ ("Jul 15 2026") and
    __TIME__ ("18:43:28"); a date it cannot read is kept as it came, followed by the time. */
juce::String makeBuildStamp (const char* compilerDate, const char* compilerTime);

/** The stamp as the About box shows it: only printable ASCII (codes 32 to 126), or "(unknown)"
    when nothing printable is left. */
juce::String printableBuildStamp (const juce::String& stamp);

/** The About box's message for a product. */
juce::String aboutMessage (const juce::String& productName, const juce::String& version, const juce::String& buildStamp);

/** The About box's window title. */
juce::String aboutTitle (const juce::String& productName);

} // namespace vantorel
