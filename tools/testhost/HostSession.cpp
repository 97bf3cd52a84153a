#include "HostSession.h"

#include "BusLayoutProbe.h"
#include "HostError.h"
#include "MessagePump.h"
#include "Preparation.h"
#include "StateIo.h"

namespace vantorel::testhost
{
namespace
{
juce::StringArray knownIdentifiers (LoadedPlugin& plugin)
{
    try
    {
        return identifiersInBlob (pluginBlobOf (plugin));
    }
    catch (const HostError&)
    {
        return {}; // not a JUCE-style state: the format's own identifiers will do
    }
}
} // namespace

HostSession::HostSession (const Options& commandOptions)
    : options (commandOptions)
{
    loaded = loader.load (options.plugin, options.lv2Paths, options.sampleRate.value_or (defaultSampleRateHz),
                          options.blockSize);
    // Before anything prepares it: JUCE's hosting hands it on as the VST3 process mode and the
    // LV2 freewheeling port.
    loaded.instance->setNonRealtime (options.offline);
    table = std::make_unique<ParameterTable> (
        *loaded.instance, loaded.isLv2() ? loaded.identifier : juce::String(), knownIdentifiers (loaded));

    if (! options.stateIn.empty())
    {
        const auto state = readFile (options.stateIn);

        if (options.rawState)
            restorePluginBlob (loaded, state);
        else
            restoreHostState (loaded, state);
    }

    applySettings();
}

HostSession::~HostSession()
{
    table.reset();
    loaded.instance.reset();
}

void HostSession::applySettings()
{
    if (options.settings.empty())
        return;

    // JUCE's LV2 hosting hands a value to the plug-in only when it runs, and its prepareToPlay
    // makes a new instance from the state saved there, dropping values not yet handed over: set
    // the values on a prepared instance and run it once.
    if (loaded.isLv2())
    {
        settle ([this] { applySettingsNow(); });
        return;
    }

    applySettingsNow();
}

void HostSession::applySettingsNow()
{
    for (const auto& setting : options.settings)
        table->apply (setting);

    deliverPendingMessages();
}

int HostSession::settle (const std::function<void()>& afterPreparing)
{
    auto& instance = *loaded.instance;
    const auto sampleRate = options.sampleRate.value_or (defaultSampleRateHz);

    prepareInstance (loaded, sampleRate, options.blockSize);

    if (afterPreparing != nullptr)
        afterPreparing();

    juce::AudioBuffer<float> silence (
        std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()),
        options.blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    instance.processBlock (silence, midi);
    deliverMessagesFor (settleMs);

    const auto latency = instance.getLatencySamples();
    instance.releaseResources();
    deliverPendingMessages();
    return latency;
}

juce::var HostSession::describe()
{
    auto& instance = *loaded.instance;
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", instance.getName());
    object->setProperty ("format", loaded.formatName);
    object->setProperty ("identifier", loaded.identifier);
    object->setProperty ("busLayouts", probeBusLayouts (instance));
    object->setProperty ("latencySamples", settle());

    juce::Array<juce::var> list;

    for (const auto& parameter : table->all())
        list.add (table->describe (parameter));

    object->setProperty ("parameters", list);
    return object;
}

} // namespace vantorel::testhost
