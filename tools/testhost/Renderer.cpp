/*
 * Renders an input WAV offline through a hosted plug-in and writes the output as a WAV. It reads
 * the file, asks for a matching mono or stereo main-bus layout, resolves the scheduled parameter
 * changes, attaches a transport and prepares the instance. The file is then processed in blocks,
 * each cut short so that every scheduled change and every pause falls exactly on a block start.
 * Pauses pump the message thread for a set time. After each block, pending messages are delivered
 * and the latency is polled. The report gets one JSON object per line: the prepared state, each
 * latency change and a final summary.
 */
#include "Renderer.h"

#include "BusLayoutProbe.h"
#include "HostError.h"
#include "MessagePump.h"
#include "Preparation.h"
#include "TransportPlayHead.h"
#include "WavFiles.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace vantorel::testhost
{
namespace
{
// One change resolved to its parameter pointer and normalised value; sample is the absolute input
// position it is applied at.
struct ScheduledChange
{
    juce::int64 sample;
    juce::AudioProcessorParameter* parameter;
    float normalisedValue;
};

std::vector<ScheduledChange>
resolveSchedule (const ParameterTable& parameters, const Options& options, juce::int64 totalSamples)
{
    std::vector<ScheduledChange> changes;

    for (const auto& scheduled : options.scheduled)
    {
        // The render loop stops at totalSamples, so a change there or later would never be applied
        // and is refused. With 48000 input samples, 47999 is the last accepted position.
        if (scheduled.sample >= totalSamples)
            throw HostError (ExitCode::usage, "--set-at " + std::to_string (scheduled.sample) +
                                                  " lies beyond the input's " +
                                                  std::to_string (totalSamples) + " samples");

        const auto& parameter = parameters.find (scheduled.setting.id);
        changes.push_back ({ scheduled.sample, parameter.parameter,
                             parameters.normalisedValueFor (parameter, scheduled.setting.value) });
    }

    // A stable sort keeps command-line order among changes at the same sample; they are applied in
    // that order, so the last one given for a parameter takes effect.
    std::stable_sort (changes.begin(), changes.end(),
                      [] (const auto& a, const auto& b) { return a.sample < b.sample; });
    return changes;
}

void printLine (std::ostream& report, juce::DynamicObject* object)
{
    // The var takes a reference to the object, so objects callers create with new are freed when
    // it goes. The true asks for the JSON on one line.
    report << juce::JSON::toString (juce::var (object), true) << std::endl;
}

void reportLatency (std::ostream& report, const char* event, juce::int64 sample, int latency)
{
    auto* line = new juce::DynamicObject();
    line->setProperty ("event", event);
    line->setProperty ("sample", sample);
    line->setProperty ("latencySamples", latency);
    printLine (report, line);
}
} // namespace

void render (LoadedPlugin& plugin,
             const ParameterTable& parameters,
             const Options& options,
             std::ostream& report)
{
    auto& instance = *plugin.instance;
    const auto input = readWav (options.inFile);
    const auto channels = input.samples.getNumChannels();
    const auto totalSamples = (juce::int64) input.samples.getNumSamples();
    // An explicit rate overrides the file's, and the output WAV is written at this same rate.
    const auto sampleRate = options.sampleRate.value_or (input.sampleRate);

    if (channels < 1 || channels > 2)
        throw HostError (ExitCode::usage, "render takes mono or stereo files; " + options.inFile + " has " +
                                              std::to_string (channels) + " channels");

    if (! instance.setBusesLayout (mainBusLayout (instance, channels, channels)))
        throw HostError (ExitCode::layoutRefused, "the plug-in refuses " +
                                                      std::string (channels == 1 ? "mono" : "stereo") +
                                                      " in and out");

    const auto schedule = resolveSchedule (parameters, options, totalSamples);

    TransportPlayHead playHead (sampleRate, options.tempoBpm);
    instance.setPlayHead (&playHead);
    // The prepared block size may differ from the size then processed, so a test can prepare with
    // one size and render with another.
    prepareInstance (plugin, sampleRate, options.preparedBlockSize.value_or (options.blockSize));

    // After preparing: JUCE's LV2 hosting rebuilds the instance there and would drop it.
    if (auto* hostBypass = options.bypassHost ? instance.getBypassParameter() : nullptr)
        hostBypass->setValue (1.0f);

    // Read after prepareInstance and the bypass step, so the first report already carries the
    // latency that preparing settled on.
    auto lastLatency = instance.getLatencySamples();
    {
        auto* line = new juce::DynamicObject();
        line->setProperty ("event", "prepared");
        line->setProperty ("sampleRate", sampleRate);
        line->setProperty ("blockSize", options.blockSize);
        line->setProperty ("preparedBlockSize", options.preparedBlockSize.value_or (options.blockSize));
        line->setProperty ("channels", channels);
        line->setProperty ("latencySamples", lastLatency);
        printLine (report, line);
    }

    // processBlock works in place, so the buffer needs the larger of the two channel counts. Only
    // the first `channels` are filled from the input; the others stay cleared.
    const auto bufferChannels =
        std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    const auto outputChannels = instance.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (bufferChannels, options.blockSize);
    juce::AudioBuffer<float> output (outputChannels, (int) totalSamples);
    juce::MidiBuffer midi;
    // With a seed, each block length is drawn from 1 to blockSize, and the same seed repeats the
    // same lengths. Without one, the generator is never drawn from.
    std::mt19937 random (options.randomBlocksSeed.value_or (0));
    std::uniform_int_distribution<int> randomBlockSize (1, options.blockSize);
    auto nextChange = schedule.begin();
    // A copy, so pauses can be sorted without changing options.
    auto pauses = options.pauses;
    std::stable_sort (pauses.begin(), pauses.end(),
                      [] (const auto& a, const auto& b) { return a.sample < b.sample; });
    auto nextPause = pauses.begin();
    juce::int64 position = 0;
    int blocks = 0;
    const auto started = std::chrono::steady_clock::now();

    // Compares with the last reported value, so only actual changes are printed, tagged with the
    // position where they were first seen.
    const auto reportLatencyChange = [&]
    {
        if (const auto latency = instance.getLatencySamples(); latency != lastLatency)
        {
            reportLatency (report, "latency", position, latency);
            lastLatency = latency;
        }
    };

    while (position < totalSamples)
    {
        // Blocks are cut to end at the next change, so `<=` fires exactly at a block start,
        // including changes at sample 0.
        for (; nextChange != schedule.end() && nextChange->sample <= position; ++nextChange)
            nextChange->parameter->setValue (nextChange->normalisedValue);

        for (; nextPause != pauses.end() && nextPause->sample <= position; ++nextPause)
        {
            deliverMessagesFor (nextPause->milliseconds);
            reportLatencyChange();
        }

        // With blockSize 512, the next change at 1000 and position 512, the length becomes
        // min(512, 488) = 488, so the following block starts at 1000. The cuts never give 0,
        // because changes and pauses at or before position were consumed above.
        auto length = (juce::int64) (options.randomBlocksSeed.has_value() ? randomBlockSize (random)
                                                                          : options.blockSize);
        length = std::min (length, totalSamples - position);

        if (nextChange != schedule.end())
            length = std::min (length, nextChange->sample - position);

        if (nextPause != pauses.end())
            length = std::min (length, nextPause->sample - position);

        const auto n = (int) length;
        // Wraps the buffer's channel pointers for n samples without copying. Clearing stops the
        // previous block's output and any extra channels from leaking into this input.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), bufferChannels, n);
        block.clear();

        for (int c = 0; c < std::min (channels, bufferChannels); ++c)
            block.copyFrom (c, 0, input.samples, c, (int) position, n);

        if (options.bypassHost)
            instance.processBlockBypassed (block, midi);
        else
            instance.processBlock (block, midi);

        // Output channels follow the instance's count, which can exceed the input's; each block
        // lands at its own position in the output.
        for (int c = 0; c < outputChannels; ++c)
            output.copyFrom (c, (int) position, block, c, 0, n);

        // Messages the plug-in posted during the block are delivered first, so a latency update
        // sent through the message thread can show in the check that follows.
        deliverPendingMessages();
        reportLatencyChange();

        playHead.advance (n);
        position += n;
        ++blocks;
    }

    // Only the processing loop is timed; reading the input and writing the output are outside it.
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    instance.releaseResources();
    // playHead is local to this function, so the instance must drop its pointer before it goes.
    instance.setPlayHead (nullptr);
    writeWav (options.outFile, output, sampleRate);

    auto* line = new juce::DynamicObject();
    line->setProperty ("event", "done");
    line->setProperty ("samples", totalSamples);
    line->setProperty ("blocks", blocks);
    line->setProperty ("latencySamples", lastLatency);
    line->setProperty ("realTimeFactor",
                       elapsed > 0.0 ? ((double) totalSamples / sampleRate) / elapsed : 0.0);
    printLine (report, line);
}

} // namespace vantorel::testhost
