#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The one news item a remote configuration may carry; the body is the news dialog's markup. */
struct NewsItem
{
    juce::String id;
    juce::String title;
    juce::String body;
};

/** The latest published release as the service reports it. */
struct UpdateInfo
{
    juce::String version;
    int build = 0;
    juce::String notes;
    juce::String downloadUrl;
};

/** What the editors copy from the service client on each timer tick. */
struct ServiceState
{
    juce::String ctaText;
    juce::String ctaUrl;
    bool studioEnabled = true;
    bool ctaEnabled = true;
    bool configReceived = false;
    bool newsPending = false;
    NewsItem news;
    bool updateAvailable = false;
    UpdateInfo update;
};

} // namespace vantorel
