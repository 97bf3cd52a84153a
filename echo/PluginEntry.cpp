#include "VantorelAudioProcessor.h"

// The JUCE wrappers (VST3 and LV2) create each plug-in instance through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new vantorel::echo::VantorelAudioProcessor();
}
