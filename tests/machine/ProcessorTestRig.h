/*
 * Test harness that owns a processor and drives it as a host would: it sets parameters by plain
 * value, prepares at a given rate and block size, then pushes per-channel sample vectors through
 * in fixed-size blocks, normally or through the bypassed path, and collects the output. run does
 * no preparation of its own, so prepare comes first. sineInput builds a multi-channel test tone,
 * and rms measures a stretch of any resulting channel.
 */
#pragma once

#include "machine/VantorelAudioProcessor.h"

#include <cmath>
#include <vector>

namespace vantorel::machine::testing
{

/** A processor driven like a host drives it: parameters by id, blocks of interleaved-free
    channel vectors, output collected sample by sample. */
struct ProcessorRig
{
    // Any channel count other than 1 keeps the processor's default stereo layout; only 1 applies a
    // mono layout.
    explicit ProcessorRig (int channels = 2)
    {
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor.setBusesLayout (mono);
        }
    }

    void set (const char* id, float plainValue)
    {
        auto* param = processor.getParameterTree().getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    void prepare (double rate, int blockSize)
    {
        sampleRate = rate;
        // The rate and block size are also set on the AudioProcessor itself, so getSampleRate and
        // getBlockSize agree with what prepareToPlay was given.
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    /** Runs the input through in blocks of the given size; returns the output. */
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int blockSize, bool hostBypassed = false)
    {
        const auto channels = static_cast<int> (input.size());
        // Every channel is taken to be as long as channel 0, and input must hold at least one
        // channel.
        const auto total = static_cast<int> (input[0].size());
        std::vector<std::vector<float>> output (input.size(), std::vector<float> (input[0].size()));
        juce::AudioBuffer<float> block (channels, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < total; start += blockSize)
        {
            // The final block may be shorter than the others. For example, 1000 samples in blocks
            // of 256 give three full blocks and one of 232.
            const auto n = std::min (blockSize, total - start);
            // With avoidReallocating set, the buffer keeps its storage when it shrinks for the
            // last block. Old contents are not kept, but every channel is overwritten next anyway.
            block.setSize (channels, n, false, false, true);

            for (int c = 0; c < channels; ++c)
                std::copy_n (input[static_cast<size_t> (c)].begin() + start, n, block.getWritePointer (c));

            if (hostBypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);

            for (int c = 0; c < channels; ++c)
                std::copy_n (block.getReadPointer (c), n, output[static_cast<size_t> (c)].begin() + start);
        }

        return output;
    }

    VantorelAudioProcessor processor;
    // Set by prepare; until prepare is called it stays at 48000.
    double sampleRate = 48000.0;
};

inline std::vector<std::vector<float>> sineInput (int channels, int samples, double rate, double hz = 997.0, float peak = 0.25f)
{
    std::vector<std::vector<float>> input (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (samples)));

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            input[static_cast<size_t> (c)][static_cast<size_t> (i)] =
                peak * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + 0.5 * c));

    return input;
}

// Root mean square over the half-open range from..to. An empty range divides zero by zero.
inline double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (auto i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];

    return std::sqrt (sum / static_cast<double> (to - from));
}

} // namespace vantorel::machine::testing
