#pragma once

#include "ServiceRequest.h"
#include "ServiceState.h"
#include "SiteRoot.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace vantorel
{

struct SettingsFile;

/** Background client of the maker's web service and owner of the per-user settings.

    Its thread fetches the remote configuration and the latest release at start and every six
    hours; the editors copy the results as a `ServiceState` and hand back the user's answers to
    the news and update dialogs. Nothing here ever blocks on the network while holding
    `serviceLock`, and nothing here may be called from the audio thread.
*/
class OnlineServices : public juce::Thread
{
public:
    /** The site root defaults to this build's setting; tests pass a local server's address. */
    OnlineServices (juce::String productIdToUse,
                    juce::String productNameToUse,
                    juce::String versionToUse,
                    int buildNumber,
                    juce::String siteRootToUse = siteRootDefault());

    /** Abandons every request in flight, then waits for the service thread and the
        acknowledgement threads to end: they are never killed. */
    ~OnlineServices() override;

    const juce::String& getProductId() const noexcept { return productId; }
    const juce::String& getProductName() const noexcept { return productName; }
    const juce::String& getVersion() const noexcept { return version; }
    int getCurrentBuild() const noexcept { return currentBuild; }
    const juce::String& getSiteRoot() const noexcept { return siteRoot; }

    /** The installation identifier; fixed once `loadSettings` has run. */
    const juce::String& getInstallId() const noexcept { return installId; }

    /** This product's settings file, in a folder created on demand. */
    juce::File getSettingsFile() const;

    /** Reads the settings file and makes an identifier when none is stored. Call once, on the
        constructing thread, before the service thread starts. */
    void loadSettings();

    /** Writes the settings file; failures leave the values in memory for the next save. */
    void saveSettings();

    /** Starts the service thread at background priority; returns at once. */
    void startServiceThread();

    /** A copy of the live state (cheap: the strings share their storage). */
    ServiceState getServiceState() const;

    /** The user has read the news item: remember it, save, and acknowledge it on a thread of its
        own. An empty id does nothing. */
    void acceptNews (const juce::String& newsId);

    /** The user asked not to be reminded of this build (or any older one) again. */
    void dismissUpdate (int build);

private:
    void run() override;

    juce::var requestJson (const juce::URL& url, bool isPost, const juce::String& body, int timeoutMs);
    void fetchConfig();
    void fetchLatest();
    juce::URL endpoint (const char* path) const;
    void launchNewsAck (juce::var ackObject);
    SettingsFile currentSettings() const;

    struct AckTask;

    const juce::String productId;
    const juce::String productName;
    const juce::String version;
    const int currentBuild;
    juce::String installId;

    juce::CriticalSection serviceLock;
    ServiceState state;
    juce::StringArray acceptedNews;
    int dismissedBuild = 0;

    const juce::String siteRoot;

    // Closes the service thread's request in flight when the object goes away.
    RequestCanceller serviceRequests;

    // Acknowledgements still running; each task is shared with its own detached thread.
    juce::CriticalSection ackLock;
    std::vector<std::shared_ptr<AckTask>> ackTasks;

    JUCE_DECLARE_NON_COPYABLE (OnlineServices)
};

} // namespace vantorel
