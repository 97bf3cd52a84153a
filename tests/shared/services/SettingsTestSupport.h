#pragma once

#include "shared/services/SettingsFile.h"

#include <juce_core/juce_core.h>

namespace vantorel::test
{

/** The settings folder of the test run's private home, emptied so that each test starts from
    "nothing stored yet". */
inline juce::File freshSettingsFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Vantorel");
    folder.deleteRecursively();
    return folder;
}

/** The attribute names of an element, in their order. */
inline juce::StringArray attributeNamesOf (const juce::XmlElement& element)
{
    juce::StringArray names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        names.add (element.getAttributeName (i));

    return names;
}

inline const juce::StringArray settingsAttributeOrder { "installId",     "acceptedNews", "ctaText",
                                                        "ctaUrl",        "studioEnabled", "ctaEnabled",
                                                        "dismissedBuild" };

/** True for 36 characters of lower-case hex in the 8-4-4-4-12 layout of a version-4 UUID. */
inline bool isVersion4Id (const juce::String& id)
{
    if (id.length() != 36)
        return false;

    for (int i = 0; i < 36; ++i)
    {
        const auto c = id[i];
        const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;

        if (dashPlace != (c == '-'))
            return false;

        if (! dashPlace && ! juce::String ("0123456789abcdef").containsChar (c))
            return false;
    }

    return id[14] == '4' && juce::String ("89ab").containsChar (id[19]);
}

} // namespace vantorel::test
