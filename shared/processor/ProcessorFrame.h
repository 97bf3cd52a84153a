#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel
{

/** The shared answers of every product's processor frame. */
namespace frame
{

/** Mono in / mono out or stereo in / stereo out; everything else is refused. */
bool isLayoutSupported (const juce::AudioProcessor::BusesLayout& layout);

/** A block is bypassed when the host's or the editor's bypass stands at 0.5 or above. */
bool isBypassed (const juce::AudioProcessorParameter* hostBypass,
                 const juce::AudioProcessorParameter* internalBypass) noexcept;

/** Looks up a boolean parameter by id; null when it is absent or of another type. */
juce::AudioParameterBool* findBoolParameter (juce::AudioProcessorValueTreeState& tree,
                                             const juce::String& parameterId);

/** Writes the parameter tree as XML inside JUCE's binary wrapper; leaves the block alone if the tree
    yields no XML. */
void saveState (juce::AudioProcessorValueTreeState& tree, juce::MemoryBlock& destination);

/** Restores the parameter tree from a saved blob; anything malformed, with another root element, with
    an element that carries one attribute twice or binary data, or far larger or more deeply nested
    than a saved state is ignored. A parameter whose stored value is not a number keeps its value. */
void restoreState (juce::AudioProcessorValueTreeState& tree, const void* data, int sizeInBytes);

} // namespace frame
} // namespace vantorel
