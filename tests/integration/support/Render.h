#pragma once

#include "TestHost.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vantorel::integration
{

/** How long every product's bypass crossfades. */
constexpr double bypassCrossfadeMs = 25.0;

/** The outcome of one `render` run of the test host. */
struct Rendered
{
    ProcessResult process;
    std::vector<juce::var> report; ///< the JSON lines
    juce::AudioBuffer<float> output;
    int preparedLatency = -1; ///< the latency reported right after preparing
    int startLatency = -1;    ///< the latency in force from sample 0 on
};

/** Writes the input to a scratch file, renders it and reads the result back. */
Rendered renderThrough (const PluginBinary& plugin,
                        const juce::AudioBuffer<float>& input,
                        double sampleRate,
                        std::vector<std::string> extraArguments,
                        const ScratchFolder& scratch);

/** The latency in force from the first sample on and every one reported later. (An LV2 plug-in
    writes its latency port only when it first runs: what the host reads right after preparing
    does not count.) */
std::vector<int> reportedLatencies (const Rendered& rendered);

} // namespace vantorel::integration
