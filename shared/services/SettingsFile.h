#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The per-user settings document of one product: what must survive from one run of the host to
    the next. All instances of a product share one file; every save replaces it whole. */
struct SettingsFile
{
    juce::String installId;
    juce::StringArray acceptedNews;
    juce::String ctaText;
    juce::String ctaUrl;
    bool studioEnabled = true;
    bool ctaEnabled = true;
    int dismissedBuild = 0;

    /** The settings folder: "Vantorel" in the per-user application-data directory. It is asked to
        create itself (with its parents) on every call; whether that works is not checked. */
    static juce::File getFolder();

    /** Reads the element's attributes by the file's rules: an absent text reads as empty, an
        absent flag as on, an absent build number leaves the value as it is. Any element name is
        accepted. */
    void readFrom (const juce::XmlElement& element);

    /** The document element with all seven attributes in their fixed order. */
    std::unique_ptr<juce::XmlElement> createXml() const;

    /** Reads the file when it exists and parses as XML; false (and nothing changed) otherwise. */
    bool readFile (const juce::File& file);

    /** Replaces the file through a temporary sibling and a rename; false when that failed. */
    bool writeFile (const juce::File& file) const;
};

/** A new random installation identifier: 36 lower-case characters in the 8-4-4-4-12 layout of a
    version-4 UUID. */
juce::String makeInstallId (juce::Random& random);

/** Whether a stored link may be kept: the same rule as for links received from the service, so
    that an edited file cannot put anything else in front of the browser launcher. */
bool isStorableLink (const juce::String& link);

} // namespace vantorel
