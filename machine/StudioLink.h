#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel::machine
{

class VantorelAudioProcessor;

/** The address of the maker's Studio page carrying the Machine's six tone choices, so the page
    opens with the same settings. Reads the parameters' raw values and changes nothing; message
    thread (or any thread that may read the parameter tree). */
juce::String buildStudioUrl (const juce::AudioProcessorValueTreeState& parameters, const juce::String& siteRoot);

/** The same for a processor, under the site root its service client uses. */
juce::String buildStudioUrl (VantorelAudioProcessor& processor);

} // namespace vantorel::machine
