/*
 * Runs the background client of the web service and the per-user settings it persists.
 * loadSettings and saveSettings move values between the settings file and the state guarded by
 * serviceLock. The service thread fetches the config and latest-release answers, merging each into
 * that state under the lock only after its network call returns. Each news acknowledgement runs on
 * a detached thread tracked by a shared AckTask, whose canceller and finished event let the
 * destructor cancel every request and then wait for all threads without a timeout.
 */
#include "OnlineServices.h"

#include "ServiceAnswers.h"
#include "SettingsFile.h"

#include <algorithm>

namespace vantorel
{
namespace
{
constexpr const char* serviceThreadName = "Vantorel Online Services";
constexpr const char* apiPath = "/api/plugin";
constexpr const char* configPath = "/config";
constexpr const char* latestPath = "/latest";
constexpr const char* newsAckPath = "/news/ack";
constexpr const char* platformName = "linux";
constexpr const char* settingsExtension = ".settings";

// The thread wakes every two seconds and refreshes both answers every six hours.
constexpr int serviceTickMs = 2000;
constexpr int refreshPeriodMs = 6 * 60 * 60 * 1000;

/** Posts one acknowledgement; holds nothing of the service object. */
void sendNewsAck (const juce::var& ackObject, const juce::URL& url, RequestCanceller& canceller)
{
    // The answer to the acknowledgement is not read.
    const auto body = juce::JSON::toString (ackObject, false);
    requestJson (url, true, body, serviceTimeoutMs, canceller);
}
} // namespace

/** One acknowledgement's handle, shared between its detached thread and the service object. */
struct OnlineServices::AckTask
{
    RequestCanceller canceller;
    // Manual reset: once signalled it stays signalled, so later wait(0) checks in the pruning and
    // the destructor's wait both see it.
    juce::WaitableEvent finished { true };
};

OnlineServices::OnlineServices (juce::String productIdToUse,
                                juce::String productNameToUse,
                                juce::String versionToUse,
                                int buildNumber,
                                juce::String siteRootToUse)
    : juce::Thread (serviceThreadName),
      productId (std::move (productIdToUse)),
      productName (std::move (productNameToUse)),
      version (std::move (versionToUse)),
      currentBuild (buildNumber),
      siteRoot (siteRootToUse.trimCharactersAtEnd ("/"))
{
}

OnlineServices::~OnlineServices()
{
    // Close every request first, so that the threads end at once.
    signalThreadShouldExit();
    // Cancelling before stopThread lets a request blocked on the network return, so the thread can
    // see the exit flag.
    serviceRequests.cancel();

    std::vector<std::shared_ptr<AckTask>> runningAcks;

    {
        const juce::ScopedLock sl (ackLock);
        // Taking the list out under the lock lets the waits below run without holding ackLock,
        // while the shared pointers keep each task alive after its thread ends.
        runningAcks.swap (ackTasks);
    }

    for (auto& task : runningAcks)
        task->canceller.cancel();

    // Then wait for them, however long that takes: a thread killed mid-call takes the host down
    // with it, and the acknowledgement threads run this library's code, which may be unloaded
    // once this returns. A slower close harms nothing.
    stopThread (-1);

    // A task whose launch failed was signalled already, so this does not hang on it.
    for (auto& task : runningAcks)
        task->finished.wait (-1);
}

juce::File OnlineServices::getSettingsFile() const
{
    return SettingsFile::getFolder().getChildFile (productId + settingsExtension);
}

SettingsFile OnlineServices::currentSettings() const
{
    SettingsFile settings;
    // installId is copied without the lock; it is only written by loadSettings, before the service
    // thread starts.
    settings.installId = installId;

    const juce::ScopedLock sl (serviceLock);
    settings.acceptedNews = acceptedNews;
    settings.ctaText = state.ctaText;
    settings.ctaUrl = state.ctaUrl;
    settings.studioEnabled = state.studioEnabled;
    settings.ctaEnabled = state.ctaEnabled;
    settings.dismissedBuild = dismissedBuild;
    return settings;
}

void OnlineServices::loadSettings()
{
    // Starting from the current values means nothing changes in memory unless readFile succeeds.
    auto settings = currentSettings();

    if (settings.readFile (getSettingsFile()))
    {
        installId = settings.installId;

        const juce::ScopedLock sl (serviceLock);
        acceptedNews = settings.acceptedNews;
        state.ctaText = settings.ctaText;
        state.ctaUrl = settings.ctaUrl;
        state.studioEnabled = settings.studioEnabled;
        state.ctaEnabled = settings.ctaEnabled;
        dismissedBuild = settings.dismissedBuild;
    }

    // With no file, or a file without an id, a fresh id is made here; the save that follows in the
    // constructor persists it.
    if (installId.isEmpty())
    {
        juce::Random random;
        installId = makeInstallId (random);
    }
}

void OnlineServices::saveSettings()
{
    currentSettings().writeFile (getSettingsFile());
}

void OnlineServices::startServiceThread()
{
    startThread (juce::Thread::Priority::background);
}

ServiceState OnlineServices::getServiceState() const
{
    const juce::ScopedLock sl (serviceLock);
    return state;
}

void OnlineServices::acceptNews (const juce::String& newsId)
{
    if (newsId.isEmpty())
        return;

    {
        const juce::ScopedLock sl (serviceLock);
        acceptedNews.addIfNotAlreadyThere (newsId);
        // Cleared at once so the editor stops offering the item before the save and the network
        // acknowledgement.
        state.newsPending = false;
    }

    saveSettings();

    auto* ack = new juce::DynamicObject();
    ack->setProperty ("installId", installId);
    ack->setProperty ("product", productId);
    ack->setProperty ("newsId", newsId);
    launchNewsAck (juce::var (ack));
}

void OnlineServices::dismissUpdate (int build)
{
    {
        const juce::ScopedLock sl (serviceLock);
        // jmax keeps the mark from going down: with 110 dismissed, dismissing 105 leaves 110; with
        // current build 108 and a latest build of 112 an update is still shown, with a latest
        // build of 110 it is not.
        dismissedBuild = juce::jmax (dismissedBuild, build);
        state.updateAvailable = juce::jmax (currentBuild, dismissedBuild) < state.update.build;
    }

    saveSettings();
}

void OnlineServices::run()
{
    // Both answers are fetched immediately at start, before the first wait.
    if (! threadShouldExit())
        fetchConfig();

    if (! threadShouldExit())
        fetchLatest();

    int elapsedMs = 0;

    while (! threadShouldExit())
    {
        elapsedMs += serviceTickMs;

        // Time is counted in ticks, not read from a clock: 10800 ticks of 2 s make six hours.
        if (elapsedMs >= refreshPeriodMs)
        {
            fetchConfig();

            if (! threadShouldExit())
                fetchLatest();

            elapsedMs = 0;
        }

        // The wait ends early when the thread is told to exit, so a close does not sit out a full
        // tick.
        wait (serviceTickMs);
    }
}

juce::var OnlineServices::requestJson (const juce::URL& url, bool isPost, const juce::String& body, int timeoutMs)
{
    // Routing through serviceRequests lets the destructor's cancel reach this request.
    return vantorel::requestJson (url, isPost, body, timeoutMs, serviceRequests);
}

juce::URL OnlineServices::endpoint (const char* path) const
{
    return juce::URL (siteRoot + apiPath + path);
}

void OnlineServices::fetchConfig()
{
    const auto url = endpoint (configPath)
                         .withParameter ("product", productId)
                         .withParameter ("installId", installId);
    const auto result = requestJson (url, false, {}, serviceTimeoutMs);
    // Only an object answer counts; a failed, cancelled or non-object reply leaves the state as it
    // was.
    const auto answered = result.getDynamicObject() != nullptr;

    if (answered)
    {
        const auto answer = readConfigAnswer (result);

        const juce::ScopedLock sl (serviceLock);

        // Empty text or URL keeps the stored ones, while both flags are overwritten by every
        // answer.
        if (answer.ctaText.isNotEmpty())
            state.ctaText = answer.ctaText;

        if (answer.ctaUrl.isNotEmpty())
            state.ctaUrl = answer.ctaUrl;

        state.configReceived = true;
        state.studioEnabled = answer.studioEnabled;
        state.ctaEnabled = answer.ctaEnabled;
        // Pending only for a non-empty id the user has not already accepted.
        state.newsPending = answer.news.id.isNotEmpty() && ! acceptedNews.contains (answer.news.id);
        state.news = answer.news;
    }

    // A request that the close cancelled brings nothing to keep: the close need not wait for the
    // disk.
    if (answered || ! threadShouldExit())
        saveSettings();
}

void OnlineServices::fetchLatest()
{
    const auto url = endpoint (latestPath)
                         .withParameter ("product", productId)
                         .withParameter ("platform", platformName);
    const auto result = requestJson (url, false, {}, serviceTimeoutMs);

    // A failed answer leaves the previous update info and availability untouched.
    if (result.getDynamicObject() == nullptr)
        return;

    const auto update = readLatestAnswer (result, siteRoot);

    const juce::ScopedLock sl (serviceLock);
    state.update = update;
    // With current build 108, nothing dismissed and a latest build of 109, an update is available.
    state.updateAvailable = currentBuild < update.build && dismissedBuild < update.build;
}

void OnlineServices::launchNewsAck (juce::var ackObject)
{
    // Shared with the thread's lambda so the task lives until both the list and the thread let go
    // of it.
    auto task = std::make_shared<AckTask>();

    {
        const juce::ScopedLock sl (ackLock);

        // Forget the acknowledgements that have ended.
        ackTasks.erase (std::remove_if (ackTasks.begin(),
                                        ackTasks.end(),
                                        [] (const auto& t) { return t->finished.wait (0); }),
                        ackTasks.end());
        // Registered before the launch, so the destructor finds it even if the thread has not
        // started yet.
        ackTasks.push_back (task);
    }

    auto url = endpoint (newsAckPath);
    // The thread captures only the task, the URL and the acknowledgement object, never this.
    const auto launched = juce::Thread::launch ([task, url = std::move (url), ackObject = std::move (ackObject)]
                                                {
                                                    sendNewsAck (ackObject, url, task->canceller);
                                                    task->finished.signal();
                                                });

    // When no thread could start, the task is marked finished so the pruning and the destructor do
    // not wait on it.
    if (! launched)
        task->finished.signal();
}

} // namespace vantorel
