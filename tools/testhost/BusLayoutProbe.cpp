/*
 * Tries a fixed list of main-bus channel layouts on a hosted plug-in. For each it reports whether
 * the plug-in says it supports the layout and whether applying it really takes. mainBusLayout
 * builds each candidate from the instance's current layout, and probeBusLayouts restores the
 * original layout after every probe, so one candidate cannot affect the next.
 */
#include "BusLayoutProbe.h"

namespace vantorel::testhost
{
namespace
{
struct ProbedLayout
{
    const char* name;
    int inputs;
    int outputs;
};

constexpr ProbedLayout probedLayouts[] = {
    { "mono>mono", 1, 1 },   { "stereo>stereo", 2, 2 }, { "stereo>mono", 2, 1 }, { "mono>stereo", 1, 2 },
    { "none>stereo", 0, 2 }, { "none>mono", 0, 1 },     { "stereo>none", 2, 0 }, { "lcr>lcr", 3, 3 },
    { "stereo>lcr", 2, 3 },  { "quad>quad", 4, 4 },     { "5.1>5.1", 6, 6 },     { "stereo>5.1", 2, 6 },
};

juce::AudioChannelSet channelSetFor (int channels)
{
    // 0 gives a disabled bus; any other count gives JUCE's canonical set for that count, such as
    // stereo for 2.
    return channels == 0 ? juce::AudioChannelSet::disabled()
                         : juce::AudioChannelSet::canonicalChannelSet (channels);
}
} // namespace

juce::AudioProcessor::BusesLayout
mainBusLayout (const juce::AudioPluginInstance& instance, int inputChannels, int outputChannels)
{
    // Starting from the current layout leaves any buses after the main one, such as a sidechain,
    // as they were.
    auto layout = instance.getBusesLayout();

    // With no input bus and zero inputs, the list stays empty, since there is no bus to disable.
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = channelSetFor (inputChannels);
    else if (inputChannels > 0)
        layout.inputBuses.add (channelSetFor (inputChannels));

    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = channelSetFor (outputChannels);
    else if (outputChannels > 0)
        layout.outputBuses.add (channelSetFor (outputChannels));

    return layout;
}

juce::var probeBusLayouts (juce::AudioPluginInstance& instance)
{
    juce::Array<juce::var> results;
    const auto original = instance.getBusesLayout();

    for (const auto& probe : probedLayouts)
    {
        const auto layout = mainBusLayout (instance, probe.inputs, probe.outputs);
        const auto accepted = instance.checkBusesLayoutSupported (layout);

        // Applying it asks the plug-in a second time, the way a host switching tracks would.
        const auto applied = instance.setBusesLayout (layout) && instance.getBusesLayout() == layout;
        // Restored whatever the probe gave; the result of this call is not checked.
        instance.setBusesLayout (original);

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", probe.name);
        entry->setProperty ("inputs", probe.inputs);
        entry->setProperty ("outputs", probe.outputs);
        entry->setProperty ("accepted", accepted);
        entry->setProperty ("applied", applied);
        results.add (entry);
    }

    return results;
}

} // namespace vantorel::testhost
