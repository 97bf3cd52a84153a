/*
 * Turns the Machine's six tone choices into a Studio page address: each parameter's raw value
 * becomes a row index, the index picks that row's slug, and the slugs go in as query parameters
 * beside fixed source and product tags.
 */
#include "StudioLink.h"

#include "../shared/processor/ChoiceRows.h"
#include "MachineParameters.h"
#include "StudioSlugs.h"
#include "VantorelAudioProcessor.h"

namespace vantorel::machine
{
namespace
{
// Appended to the site root exactly as given, with no slash handling.
constexpr const char* studioPath = "/studio";

/** The slug of a choice parameter's current row; a missing parameter reads as the first row. */
template <size_t numRows>
juce::String slugOf (const juce::AudioProcessorValueTreeState& parameters,
                     const char* parameterId,
                     const std::array<const char*, numRows>& slugs)
{
    // An unknown id gives null here, which the next line reads as 0.
    const auto* raw = parameters.getRawParameterValue (parameterId);
    const auto rawValue = raw != nullptr ? raw->load() : 0.0f;
    // numRows is the slug table's length, so the index is asked for within that table; each table
    // must list its parameter's choices in the same order.
    return slugs[static_cast<size_t> (choiceIndex (rawValue, static_cast<int> (numRows)))];
}
} // namespace

juce::String buildStudioUrl (const juce::AudioProcessorValueTreeState& parameters, const juce::String& siteRoot)
{
    // Each withParameter returns a new URL, so the chain adds the query parameters in this order.
    const auto url = juce::URL (siteRoot + studioPath)
                         .withParameter ("src", "plugin")
                         .withParameter ("product", "machine")
                         .withParameter ("preamp", slugOf (parameters, paramIds::preamp, studioSlugs.preamp))
                         .withParameter ("tape-speed", slugOf (parameters, paramIds::speed, studioSlugs.speed))
                         .withParameter ("tape-character",
                                         slugOf (parameters, paramIds::character, studioSlugs.character))
                         .withParameter ("compression",
                                         slugOf (parameters, paramIds::compression, studioSlugs.compression))
                         .withParameter ("air", slugOf (parameters, paramIds::air, studioSlugs.air))
                         .withParameter ("wow-flutter",
                                         slugOf (parameters, paramIds::wowFlutter, studioSlugs.wowFlutter));

    // true keeps the query parameters in the returned string.
    return url.toString (true);
}

juce::String buildStudioUrl (VantorelAudioProcessor& processor)
{
    // The site root comes from the processor's online services client.
    return buildStudioUrl (processor.getParameterTree(), processor.getOnlineServices().getSiteRoot());
}

} // namespace vantorel::machine
