#pragma once

#include "CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace vantorel::testhost
{

enum class ParameterKind
{
    continuous, ///< a number in the parameter's own units
    choice,     ///< named steps
    toggle      ///< two steps, off and on
};

/** What the host learned about one parameter through the format's parameter interface. */
struct HostedParameter
{
    juce::AudioProcessorParameter* parameter = nullptr;
    int index = 0;
    juce::String id;       ///< the plug-in's own identifier where the format lets the host find it
    juce::String formatId; ///< what the format reports (VST3: numeric ParamID; LV2: URI or port symbol)
    juce::String name;
    ParameterKind kind = ParameterKind::continuous;
    double minimum = 0.0;
    double maximum = 1.0;
    std::optional<double> step;
    juce::StringArray steps; ///< the texts of the steps of a choice or toggle
    bool isHostBypass = false;
};

/** The hosted plug-in's parameters, addressable by their own identifiers. */
class ParameterTable
{
public:
    /** knownIds: identifiers the plug-in may use (found in its state); the VST3 format only
        reports a hash of them, which the table matches against these. */
    ParameterTable (juce::AudioPluginInstance& instance,
                    const juce::String& pluginUri,
                    const juce::StringArray& knownIds);

    const std::vector<HostedParameter>& all() const noexcept { return parameters; }

    /** By own identifier, format identifier or (VST3) the hash of an identifier; throws HostError. */
    const HostedParameter& find (const juce::String& id) const;

    /** The normalised value for a value text as the command line gives it; throws HostError. */
    float normalisedValueFor (const HostedParameter& parameter, const juce::String& valueText) const;

    /** Finds the parameter and sets it; throws HostError. */
    void apply (const ParameterSetting& setting) const;

    /** A value in the parameter's own units (continuous) or its step index (choice, toggle). */
    double ownValueOf (const HostedParameter& parameter, float normalised) const;

    /** JSON description with range, default, current value and step texts. */
    juce::var describe (const HostedParameter& parameter) const;

private:
    HostedParameter inspect (juce::AudioProcessorParameter& parameter,
                             int index,
                             const juce::String& pluginUri,
                             const juce::StringArray& knownIds) const;

    juce::AudioPluginInstance& instance;
    std::vector<HostedParameter> parameters;
};

/** JUCE's VST3 ParamID for a parameter identifier (a string hash with the top bit cleared). */
juce::String vst3ParamIdFor (const juce::String& id);

/** True when the whole text is one finite number (surrounding spaces allowed). */
bool parseWholeNumber (const juce::String& text, double& result);

} // namespace vantorel::testhost
