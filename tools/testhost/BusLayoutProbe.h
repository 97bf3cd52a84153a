#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel::testhost
{

/** Asks the hosted plug-in which main-bus layouts it accepts: mono and stereo in every
    combination, no input, and layouts with more than two channels. Returns a JSON array of
    { name, inputs, outputs, accepted }. The instance must not be prepared. */
juce::var probeBusLayouts (juce::AudioPluginInstance& instance);

/** The main-bus layout with the given channel counts (0 = the bus disabled). */
juce::AudioProcessor::BusesLayout
mainBusLayout (const juce::AudioPluginInstance& instance, int inputChannels, int outputChannels);

} // namespace vantorel::testhost
