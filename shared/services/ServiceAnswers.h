#pragma once

#include "ServiceState.h"

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The fields of a "/config" answer, each checked for its JSON type. Empty texts and links mean
    "keep what is stored"; a link that is not a safe web link counts as empty. */
struct ConfigAnswer
{
    juce::String ctaText;
    juce::String ctaUrl;
    bool studioEnabled = true;
    bool ctaEnabled = true;
    NewsItem news;
};

/** Reads a "/config" answer object (the caller has checked that it is one). */
ConfigAnswer readConfigAnswer (const juce::var& answer);

/** Reads a "/latest" answer object (the caller has checked that it is one). A missing or unsafe
    download link becomes the site's download page. */
UpdateInfo readLatestAnswer (const juce::var& answer, const juce::String& siteRoot);

} // namespace vantorel
