/*
 * Builds one HostedParameter for each parameter the instance exposes, judging the kind and range
 * from the texts the parameter gives at chosen normalised values. It matches each parameter to the
 * plug-in's own identifier: it strips LV2 prefixes, or matches the VST3 hashes of identifiers
 * found in the state. Command-line value texts are turned into normalised values, for continuous
 * parameters through the plug-in's own text parser. Values are turned back into own units or step
 * indices for the JSON description.
 */
#include "ParameterTable.h"

#include "HostError.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vantorel::testhost
{
namespace
{
// Parameters with more steps than this are treated as continuous; nobody lists a thousand choices.
constexpr int mostListedSteps = 1000;
// Values a little outside the range are rounding in the plug-in's text, not a mistake.
constexpr double rangeToleranceFraction = 1.0e-6;

[[noreturn]] void badValue (const HostedParameter& parameter, const juce::String& message)
{
    throw HostError (ExitCode::badValue,
                     ("bad value for parameter \"" + parameter.id + "\": " + message).toStdString());
}

/** The number a text starts with, allowing a unit after it ("-24.0 dB"). */
std::optional<double> leadingNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    errno = 0;
    char* end = nullptr;
    const auto value = std::strtod (trimmed.c_str(), &end);

    // strtod stops at the first non-number character, so "-24.0 dB" gives -24.0. A text with no
    // leading number ("dB"), an overflow, or nan/inf gives nothing.
    if (trimmed.empty() || end == trimmed.c_str() || errno == ERANGE || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// The texts are sampled at i/(numSteps-1), so 3 steps read the texts at 0, 0.5 and 1. The caller
// keeps numSteps at 2 or more, which keeps the divisor above zero.
juce::StringArray stepTexts (const juce::AudioProcessorParameter& parameter, int numSteps)
{
    juce::StringArray texts;

    for (int i = 0; i < numSteps; ++i)
        texts.add (parameter.getText ((float) i / (float) (numSteps - 1), 1024));

    return texts;
}

// The whole text must be a number, so "1 dB" is not numeric. Steps with such texts make the
// parameter a choice.
bool allNumeric (const juce::StringArray& texts)
{
    double ignored = 0.0;

    for (const auto& text : texts)
        if (! parseWholeNumber (text, ignored))
            return false;

    return true;
}

bool isOffOn (const juce::StringArray& texts)
{
    return texts.size() == 2 && texts[0].equalsIgnoreCase ("off") && texts[1].equalsIgnoreCase ("on");
}

juce::String kindName (ParameterKind kind)
{
    switch (kind)
    {
    case ParameterKind::continuous:
        return "continuous";
    case ParameterKind::choice:
        return "choice";
    case ParameterKind::toggle:
        return "toggle";
    }

    return {};
}

/** The format's id stripped to the plug-in's own. JUCE's LV2 hosting names a parameter
    "des:<plug-in URI>:<id>" and a control port "sym:<port symbol>". */
juce::String ownIdFromFormatId (const juce::String& formatId, const juce::String& pluginUri)
{
    // With pluginUri "U", "des:U:gain" loses "des:" and then "U:" and becomes "gain", while
    // "sym:gain" becomes "gain".
    auto id = formatId;

    for (const auto* kindPrefix : { "des:", "sym:" })
        if (id.startsWith (kindPrefix))
            id = id.substring (juce::String (kindPrefix).length());

    const auto uriPrefix = pluginUri + ":";

    // An empty URI, given for formats other than LV2, skips the URI step and keeps the
    // prefix-stripped id.
    if (pluginUri.isNotEmpty() && id.startsWith (uriPrefix))
        return id.substring (uriPrefix.length());

    return id;
}

// The words are compared ignoring case, and any other text gives nothing.
std::optional<int> toggleIndexFor (const juce::String& text)
{
    for (const auto* off : { "off", "false", "no" })
        if (text.equalsIgnoreCase (off))
            return 0;

    for (const auto* on : { "on", "true", "yes" })
        if (text.equalsIgnoreCase (on))
            return 1;

    return std::nullopt;
}
} // namespace

bool parseWholeNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim().toStdString();
    errno = 0;
    char* end = nullptr;
    const auto value = std::strtod (trimmed.c_str(), &end);

    // Requiring end to reach the terminator rejects a trailing unit ("3 dB"), unlike
    // leadingNumber. ERANGE rejects overflow such as "1e400", and isfinite rejects "nan" and
    // "inf".
    if (trimmed.empty() || end == nullptr || *end != '\0' || errno == ERANGE || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}

juce::String vst3ParamIdFor (const juce::String& id)
{
    // JUCE's VST3 wrapper hashes the identifier and clears the top bit for hosts that dislike
    // negative ids.
    constexpr juce::uint32 topBit = 1u << 31;
    // The result is the decimal text of the unsigned hash, the same form as the formatId of a
    // hosted VST3 parameter, so the two compare as strings.
    return juce::String ((juce::uint32) id.hashCode() & ~topBit);
}

ParameterTable::ParameterTable (juce::AudioPluginInstance& pluginInstance,
                                const juce::String& pluginUri,
                                const juce::StringArray& knownIds)
    : instance (pluginInstance)
{
    const auto& all = instance.getParameters();

    // index is the parameter's position in getParameters; it becomes the fallback formatId.
    for (int i = 0; i < all.size(); ++i)
        parameters.push_back (inspect (*all[i], i, pluginUri, knownIds));
}

HostedParameter ParameterTable::inspect (juce::AudioProcessorParameter& parameter,
                                         int index,
                                         const juce::String& pluginUri,
                                         const juce::StringArray& knownIds) const
{
    HostedParameter result;
    result.parameter = &parameter;
    result.index = index;
    result.name = parameter.getName (1024);
    result.isHostBypass = instance.getBypassParameter() == &parameter;

    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        result.formatId = hosted->getParameterID();
    else
        result.formatId = juce::String (index);

    result.id = ownIdFromFormatId (result.formatId, pluginUri);

    // Every known identifier is tried, and a hash match replaces the stripped id; if several
    // match, the last one wins.
    for (const auto& known : knownIds)
        if (vst3ParamIdFor (known) == result.formatId)
            result.id = known;

    const auto numSteps = parameter.getNumSteps();
    // Steps are listed only for discrete parameters with 2 to 1000 steps; any other parameter is
    // continuous and gets no step texts.
    const bool listable = parameter.isDiscrete() && numSteps >= 2 && numSteps <= mostListedSteps;
    const auto texts = listable ? stepTexts (parameter, numSteps) : juce::StringArray();

    // A toggle needs exactly two steps and either a boolean flag or the texts off/on. Discrete
    // steps that are all plain numbers stay continuous, with a step size.
    if (listable && (parameter.isBoolean() || isOffOn (texts)) && numSteps == 2)
        result.kind = ParameterKind::toggle;
    else if (listable && ! allNumeric (texts))
        result.kind = ParameterKind::choice;
    else
        result.kind = ParameterKind::continuous;

    if (result.kind == ParameterKind::continuous)
    {
        // The range comes from the texts at the two ends, falling back to 0 and 1 when a text has
        // no number. The two can come out reversed.
        result.minimum = leadingNumber (parameter.getText (0.0f, 1024)).value_or (0.0);
        result.maximum = leadingNumber (parameter.getText (1.0f, 1024)).value_or (1.0);

        // For example, a range of 0 to 10 with 11 steps gives a step of 1.0.
        if (listable)
            result.step = (result.maximum - result.minimum) / (numSteps - 1);
    }
    else
    {
        // Choices and toggles are ranged by step index: 0 to numSteps-1.
        result.steps = texts;
        result.minimum = 0.0;
        result.maximum = numSteps - 1;
        result.step = 1.0;
    }

    return result;
}

const HostedParameter& ParameterTable::find (const juce::String& id) const
{
    // The own id and the format id are searched first, and the first match in parameter order
    // wins. Only when neither matches is the hash of the given id tried.
    for (const auto& parameter : parameters)
        if (parameter.id == id || parameter.formatId == id)
            return parameter;

    // A VST3 parameter whose identifier the state did not reveal still answers to its hash.
    const auto hashed = vst3ParamIdFor (id);

    for (const auto& parameter : parameters)
        if (parameter.formatId == hashed)
            return parameter;

    throw HostError (ExitCode::unknownParameter, ("unknown parameter \"" + id + "\"").toStdString());
}

float ParameterTable::normalisedValueFor (const HostedParameter& parameter,
                                          const juce::String& valueText) const
{
    if (parameter.kind == ParameterKind::continuous)
    {
        double value = 0.0;

        if (! parseWholeNumber (valueText, value))
            badValue (parameter, "\"" + valueText + "\" is not a number");

        // For example, a range of -60 to 12 gives a tolerance of 72e-6, so -60.00005 is still
        // accepted.
        const auto tolerance = rangeToleranceFraction * std::abs (parameter.maximum - parameter.minimum);
        // A text that falls as the value rises (a rate shown as its period) gives a reversed range.
        const auto lowest = std::min (parameter.minimum, parameter.maximum);
        const auto highest = std::max (parameter.minimum, parameter.maximum);

        if (value < lowest - tolerance || value > highest + tolerance)
            badValue (parameter, valueText + " lies outside " + juce::String (parameter.minimum) + " .. " +
                                     juce::String (parameter.maximum));

        // The number is turned back into text for the plug-in's own parser, which maps it to a
        // normalised value. Anything outside 0..1 is clamped.
        return juce::jlimit (0.0f, 1.0f, parameter.parameter->getValueForText (juce::String (value)));
    }

    // An exact, case-sensitive step text comes first, then a whole-number index, and for toggles
    // the off/on words.
    auto index = parameter.steps.indexOf (valueText);

    if (index < 0)
    {
        double number = 0.0;

        // The number must be whole and lie between 0 and steps-1, so "2" with 3 steps is accepted
        // and "2.5" or "3" are not.
        if (parseWholeNumber (valueText, number) && number == std::floor (number) && number >= 0 &&
            number < parameter.steps.size())
            index = (int) number;
        else if (parameter.kind == ParameterKind::toggle)
            index = toggleIndexFor (valueText).value_or (-1);
    }

    if (index < 0)
        badValue (parameter, "\"" + valueText + "\" is neither one of \"" +
                                 parameter.steps.joinIntoString ("\", \"") + "\" nor an index from 0 to " +
                                 juce::String (parameter.steps.size() - 1));

    // For example, index 1 of 3 steps gives 0.5.
    return (float) index / (float) (parameter.steps.size() - 1);
}

void ParameterTable::apply (const ParameterSetting& setting) const
{
    const auto& parameter = find (setting.id);
    parameter.parameter->setValue (normalisedValueFor (parameter, setting.value));
}

double ParameterTable::ownValueOf (const HostedParameter& parameter, float normalised) const
{
    // Step indices are rounded, so 0.5 with 3 steps gives 1. A continuous value is the leading
    // number of its text, or the normalised value itself when the text has none.
    if (parameter.kind != ParameterKind::continuous)
        return std::round (normalised * (double) (parameter.steps.size() - 1));

    return leadingNumber (parameter.parameter->getText (normalised, 1024)).value_or (normalised);
}

juce::var ParameterTable::describe (const HostedParameter& parameter) const
{
    auto* object = new juce::DynamicObject();
    const auto defaultValue = parameter.parameter->getDefaultValue();
    const auto currentValue = parameter.parameter->getValue();

    object->setProperty ("index", parameter.index);
    object->setProperty ("id", parameter.id);
    object->setProperty ("formatId", parameter.formatId);
    object->setProperty ("name", parameter.name);
    object->setProperty ("kind", kindName (parameter.kind));
    object->setProperty ("min", parameter.minimum);
    object->setProperty ("max", parameter.maximum);
    // Only listable continuous parameters carry a step size; the others report null.
    object->setProperty ("step", parameter.step.has_value() ? juce::var (*parameter.step) : juce::var());
    object->setProperty ("default", ownValueOf (parameter, defaultValue));
    object->setProperty ("defaultText", parameter.parameter->getText (defaultValue, 1024));
    object->setProperty ("value", ownValueOf (parameter, currentValue));
    object->setProperty ("valueText", parameter.parameter->getText (currentValue, 1024));
    object->setProperty ("normalisedValue", currentValue);
    // The value in the middle of the normalised range shows the skew a format passes on.
    object->setProperty ("middleText", parameter.parameter->getText (0.5f, 1024));
    object->setProperty ("hostBypass", parameter.isHostBypass);

    // Only choices and toggles list their step texts.
    if (parameter.kind != ParameterKind::continuous)
    {
        juce::Array<juce::var> steps;

        for (const auto& text : parameter.steps)
            steps.add (text);

        object->setProperty ("choices", steps);
    }

    return object;
}

} // namespace vantorel::testhost
