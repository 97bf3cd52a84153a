#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** Background client of the maker's web service and owner of the per-user settings.

    For now it only holds the product's identity: it does no file or network work.
*/
class OnlineServices
{
public:
    OnlineServices (juce::String productIdToUse,
                    juce::String productNameToUse,
                    juce::String versionToUse,
                    int buildNumber);

    const juce::String& getProductId() const noexcept { return productId; }
    const juce::String& getProductName() const noexcept { return productName; }
    const juce::String& getVersion() const noexcept { return version; }
    int getCurrentBuild() const noexcept { return currentBuild; }

    /** Reads the settings file; nothing to read yet. */
    void loadSettings() {}

    /** Writes the settings file; nothing to write yet. */
    void saveSettings() {}

    /** Starts the service thread; there is no service yet. */
    void startServiceThread() {}

private:
    const juce::String productId;
    const juce::String productName;
    const juce::String version;
    const int currentBuild;

    JUCE_DECLARE_NON_COPYABLE (OnlineServices)
};

} // namespace vantorel
