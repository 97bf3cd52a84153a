/*
 * Makes the test signals, writes and reads 32-bit float WAV files, and measures audio by RMS and
 * by the first bit-level difference. Each generator fills every channel from a std::mt19937 seeded
 * by the caller, so one seed always gives the same buffer.
 */
#include "TestAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace vantorel::integration
{
namespace
{
// At 44100 Hz this tone repeats every 100 samples.
constexpr double toneHz = 441.0;
constexpr double toneAmplitude = 0.5;
constexpr double noiseAmplitude = 0.3;
constexpr float nearFullScale = 0.999f;
constexpr float tinyValue = 1.0e-30f;
} // namespace

juce::AudioBuffer<float> makeProgramme (int channels, int samples, double sampleRate, unsigned int seed)
{
    juce::AudioBuffer<float> audio (channels, samples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // With 4003 samples the quarter is 1000, so the remainder from sample 3000 on, three samples
    // more than a quarter, is silence.
    const auto quarter = samples / 4;

    for (int c = 0; c < channels; ++c)
    {
        auto* x = audio.getWritePointer (c);

        for (int i = 0; i < samples; ++i)
        {
            // Adding the channel index in radians offsets each channel's phase, so the channels
            // differ.
            const auto phase = 2.0 * juce::MathConstants<double>::pi * toneHz * i / sampleRate + c;

            // Quarters in turn: tone with noise, alternating near full scale samples, tiny noise,
            // then silence.
            if (i < quarter)
                x[i] = (float) (toneAmplitude * std::sin (phase)) + (float) noiseAmplitude * noise (random);
            else if (i < 2 * quarter)
                x[i] = (i % 2 == 0 ? nearFullScale : -nearFullScale);
            else if (i < 3 * quarter)
                x[i] = tinyValue * noise (random);
            else
                x[i] = 0.0f;
        }
    }

    return audio;
}

juce::AudioBuffer<float> makeToneWithNoise (int channels, int samples, double sampleRate, unsigned int seed)
{
    constexpr double quietTone = 0.25;
    constexpr float quietNoise = 0.05f;
    juce::AudioBuffer<float> audio (channels, samples);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, (float) (quietTone * std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * i / sampleRate + c))
                                       + quietNoise * noise (random));

    return audio;
}

juce::AudioBuffer<float> makeSine (int channels, int samples, double sampleRate, double hz, float peak)
{
    juce::AudioBuffer<float> audio (channels, samples);

    for (int i = 0; i < samples; ++i)
    {
        // The value is worked out once per sample and copied to every channel, so the channels are
        // identical.
        const auto value = (float) (peak * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate));

        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, value);
    }

    return audio;
}

double rmsOf (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    double sum = 0.0;

    for (int i = from; i < to; ++i)
        sum += (double) audio.getSample (channel, i) * audio.getSample (channel, i);

    // An empty or reversed range sums nothing and divides by 1, giving 0 rather than dividing by
    // zero.
    return std::sqrt (sum / std::max (1, to - from));
}

void writeFloatWav (const std::string& path, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr int floatBits = 32;
    const juce::File file (path);
    // The old file is deleted first because a JUCE file output stream opened on an existing file
    // writes after its end.
    file.deleteFile();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate,
                             (unsigned int) audio.getNumChannels(), floatBits, {}, 0));

    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readWavFile (const std::string& path, double* sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (juce::File (path).createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    // Stereo files are read through both channels, into a buffer as long as the file.
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);

    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;

    return audio;
}

int firstDifference (const float* a, const float* b, int samples)
{
    for (int i = 0; i < samples; ++i)
        if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
            return i;

    return -1;
}

} // namespace vantorel::integration
