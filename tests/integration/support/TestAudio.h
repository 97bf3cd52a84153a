#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

namespace vantorel::integration
{

/** A signal that shows any change: tones, noise, near full scale, tiny values, silence. */
juce::AudioBuffer<float> makeProgramme (int channels, int samples, double sampleRate, unsigned int seed);

/** A tone with a little noise, quiet enough that no block of it looks like a burst of noise to
    the plug-in's guard after a reset. */
juce::AudioBuffer<float> makeToneWithNoise (int channels, int samples, double sampleRate, unsigned int seed);

/** A steady sine of the given frequency and peak, the same in every channel. */
juce::AudioBuffer<float> makeSine (int channels, int samples, double sampleRate, double hz, float peak);

void writeFloatWav (const std::string& path, const juce::AudioBuffer<float>& audio, double sampleRate);

/** Reads a WAV file; an empty buffer when it cannot be read. */
juce::AudioBuffer<float> readWavFile (const std::string& path, double* sampleRate = nullptr);

/** The root mean square of one channel over samples [from, to). */
double rmsOf (const juce::AudioBuffer<float>& audio, int channel, int from, int to);

/** The first sample index at which two channels differ (beyond an exact match), or -1. */
int firstDifference (const float* a, const float* b, int samples);

} // namespace vantorel::integration
