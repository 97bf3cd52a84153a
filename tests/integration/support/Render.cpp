/*
 * Renders a buffer through a plug-in by writing it to a WAV file, running the test host's render
 * command on it and reading back the output WAV and the JSON lines it prints, from which the start
 * latency is taken.
 */
#include "Render.h"

#include "TestAudio.h"

namespace vantorel::integration
{

Rendered renderThrough (const PluginBinary& plugin,
                        const juce::AudioBuffer<float>& input,
                        double sampleRate,
                        std::vector<std::string> extraArguments,
                        const ScratchFolder& scratch)
{
    // The file names are fixed, so a second render in the same scratch folder replaces the first
    // one's files.
    const auto in = scratch.path ("in.wav");
    const auto out = scratch.path ("out.wav");
    writeFloatWav (in, input, sampleRate);

    std::vector<std::string> arguments{ "render", plugin.path, "--in", in, "--out", out };
    arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());

    Rendered rendered;
    rendered.process = runTestHost (arguments);

    // On a failed run the report and output stay empty and both latencies stay -1; callers check
    // process first.
    if (rendered.process.exitCode != 0)
        return rendered;

    rendered.report = parseJsonLines (rendered.process.out);
    rendered.output = readWavFile (out);

    // Lines are read in order: "prepared" sets both latencies, and a later "latency" event at
    // sample 0 overrides only the start latency.
    for (const auto& line : rendered.report)
    {
        if (line["event"] == juce::var ("prepared"))
            rendered.preparedLatency = rendered.startLatency = (int) line["latencySamples"];
        else if (line["event"] == juce::var ("latency") && (juce::int64) line["sample"] == 0)
            rendered.startLatency = (int) line["latencySamples"];
    }

    return rendered;
}

std::vector<int> reportedLatencies (const Rendered& rendered)
{
    // The sample-0 latency event is also collected by the loop, so with prepared 0, 64 at sample 0
    // and 128 at sample 1000 this gives {64, 64, 128}.
    std::vector<int> latencies { rendered.startLatency };

    for (const auto& line : rendered.report)
        if (line["event"] != juce::var ("prepared") && line.hasProperty ("latencySamples"))
            latencies.push_back ((int) line["latencySamples"]);

    return latencies;
}

} // namespace vantorel::integration
