#pragma once

#include <juce_core/juce_core.h>

namespace vantorel::machine
{

/** When this build of the Machine was compiled, as "YYYY-MM-DD HH:MM:SS". */
juce::String machineBuildStamp();

} // namespace vantorel::machine
