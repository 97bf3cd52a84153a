#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

namespace vantorel::testhost
{

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads a WAV file; throws HostError when it is missing or unreadable. */
AudioFile readWav (const std::string& path);

/** Writes 32-bit float WAV; throws HostError when the file cannot be written. */
void writeWav (const std::string& path, const juce::AudioBuffer<float>& samples, double sampleRate);

} // namespace vantorel::testhost
