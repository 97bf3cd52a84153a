/*
 * Tests the online services against the local HTTP server, stalled connections and hanging name
 * lookups. It checks what their requests carry, and how accepting news and dismissing updates
 * change their state and settings file. It also checks that starting never blocks on the network,
 * and how quickly and quietly the services can be destroyed mid-request. Each test gets a fresh
 * settings folder, creates the services with a server root and starts them as a processor would,
 * usually waiting for the first fetches before acting. The destruction tests time services.reset()
 * and check that nothing was logged, no thread is left running and the settings file is not
 * written again.
 */
#include "ServiceTestSupport.h"
#include "support/BusyCores.h"
#include "support/HangingLookup.h"
#include "support/RecordingLogger.h"
#include "support/StalledListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace vantorel
{
namespace
{
using test::HttpResponse;
using test::LocalHttpServer;
using test::RecordingLogger;

// Times only the destructor, which reset() runs; the steady clock is unaffected by wall-clock
// changes.
int64_t millisecondsToDestroy (std::unique_ptr<OnlineServices>& services)
{
    const auto start = std::chrono::steady_clock::now();
    services.reset();
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
}

// What a close may take with the service thread busy; acknowledgements, closed at the same
// moment, end well within a second.
constexpr int64_t destroyLimitMs = 3000;
constexpr int64_t ackWaitLimitMs = 1000;

// How long a thread that has ended may still be listed by the system.
constexpr int threadExitGraceMs = 500;

// Counts this process's threads as the entries under /proc/self/task, so it works only on Linux.
size_t runningThreadCount()
{
    const std::filesystem::directory_iterator tasks ("/proc/self/task");
    return static_cast<size_t> (std::distance (begin (tasks), end (tasks)));
}

// Polls every 10 ms for up to threadExitGraceMs, then checks once more; with one thread too many
// still listed, it gives up after about 50 sleeps.
bool threadCountFallsTo (size_t count)
{
    for (int waited = 0; runningThreadCount() > count && waited < threadExitGraceMs; waited += 10)
        juce::Thread::sleep (10);

    return runningThreadCount() <= count;
}

class OnlineServicesTest : public ::testing::Test
{
protected:
    // Each test gets its own settings folder, so saved news and dismissed builds do not carry over
    // between tests.
    void SetUp() override { folder = test::freshSettingsFolder(); }

    juce::File settingsFile() const { return folder.getChildFile ("machine.settings"); }

    juce::File folder;
};

// Both first fetches must be GETs with exactly the expected query keys in order, and the install
// id must be the services' own version-4 id.
TEST_F (OnlineServicesTest, RequestsCarryTheirQueryFieldsAndHeaders)
{
    LocalHttpServer server (test::answersByPath ({ { test::configPath, HttpResponse::json ("{}") },
                                                   { test::latestPath, HttpResponse::json ("{}") } }));
    auto services = test::makeServices (server.getRoot());
    test::startLikeAProcessor (*services);
    ASSERT_TRUE (test::finishFirstFetches (*services, server));

    const auto requests = server.getRequests();
    // Exactly two requests: configuration first, then latest release, so the indexes below hold.
    ASSERT_EQ (requests.size(), 2u);

    const auto& config = requests[0];
    EXPECT_EQ (config.method, "GET");
    EXPECT_EQ (config.path, test::configPath);
    EXPECT_EQ (config.headers["Content-Type"], "application/json");
    EXPECT_EQ (config.queryFields().getAllKeys(), juce::StringArray ({ "product", "installId" }));
    EXPECT_EQ (config.queryFields()["product"], "machine");
    EXPECT_EQ (config.queryFields()["installId"], services->getInstallId());
    EXPECT_TRUE (test::isVersion4Id (config.queryFields()["installId"]));

    const auto& latest = requests[1];
    EXPECT_EQ (latest.method, "GET");
    EXPECT_EQ (latest.path, test::latestPath);
    EXPECT_EQ (latest.headers["Content-Type"], "application/json");
    EXPECT_EQ (latest.queryFields().getAllKeys(), juce::StringArray ({ "product", "platform" }));
    EXPECT_EQ (latest.queryFields()["product"], "machine");
    EXPECT_EQ (latest.queryFields()["platform"], "linux");
}

TEST_F (OnlineServicesTest, AcceptingNewsRecordsSavesAndPostsTheAcknowledgement)
{
    LocalHttpServer server (test::answersByPath (
        { { test::configPath, HttpResponse::json (R"({"news":{"id":"n-1","title":"T","body":"B"}})") },
          { test::latestPath, HttpResponse::json ("{}") },
          { test::ackPath, HttpResponse::json ("{}") } }));
    auto services = test::makeServices (server.getRoot());
    test::startLikeAProcessor (*services);
    ASSERT_TRUE (test::finishFirstFetches (*services, server));
    ASSERT_TRUE (services->getServiceState().newsPending);

    // An empty id does nothing: no save, no acknowledgement.
    ASSERT_TRUE (settingsFile().deleteFile());
    // The file was deleted just before, so its absence shows the empty id saved nothing.
    services->acceptNews ({});
    EXPECT_FALSE (settingsFile().exists());
    EXPECT_TRUE (services->getServiceState().newsPending);

    services->acceptNews ("n-1");
    EXPECT_FALSE (services->getServiceState().newsPending);
    // The attribute holds the accepted ids comma-separated, as the n-1,n-2 check below shows.
    EXPECT_EQ (juce::parseXML (settingsFile())->getStringAttribute ("acceptedNews"), "n-1");
    ASSERT_TRUE (server.waitForRequests (test::ackPath, 1, test::serverWaitMs));

    // Accepting it again adds nothing but acknowledges once more.
    services->acceptNews ("n-1");
    services->acceptNews ("n-2");
    EXPECT_EQ (juce::parseXML (settingsFile())->getStringAttribute ("acceptedNews"), "n-1,n-2");
    // Three in all: the first n-1, the repeated n-1 and n-2.
    ASSERT_TRUE (server.waitForRequests (test::ackPath, 3, test::serverWaitMs));

    const auto installId = services->getInstallId();
    services.reset();   // waits for every acknowledgement to end

    const auto acks = server.getRequestsTo (test::ackPath);
    ASSERT_EQ (acks.size(), 3u);

    juce::StringArray newsIds;

    for (const auto& ack : acks)
    {
        EXPECT_EQ (ack.method, "POST");
        EXPECT_EQ (ack.headers["Content-Type"], "application/json");
        EXPECT_TRUE (ack.query.isEmpty());

        // One key per line, in the order installId, product, newsId.
        const auto body = ack.body;
        EXPECT_TRUE (body.containsChar ('\n'));
        const auto installAt = body.indexOf ("\"installId\"");
        const auto productAt = body.indexOf ("\"product\"");
        const auto newsAt = body.indexOf ("\"newsId\"");
        // Checks the key order by position in the raw text, since parsed JSON would lose it; the
        // body is printed on failure.
        EXPECT_TRUE (installAt >= 0 && installAt < productAt && productAt < newsAt) << body;

        const auto json = juce::JSON::parse (body);
        EXPECT_EQ (json["installId"].toString(), installId);
        EXPECT_EQ (json["product"].toString(), "machine");
        newsIds.add (json["newsId"].toString());
    }

    // Acknowledgements can arrive in any order over separate connections, so the ids are sorted
    // before comparing.
    newsIds.sort (false);
    EXPECT_EQ (newsIds, juce::StringArray ({ "n-1", "n-1", "n-2" }));
}

// The first run's scope destroys both its server and services, so the second run starts from only
// what was saved to the same settings folder.
TEST_F (OnlineServicesTest, AcceptedNewsIsNotPendingInTheNextRun)
{
    const std::map<juce::String, HttpResponse> answers {
        { test::configPath, HttpResponse::json (R"({"news":{"id":"n-9","title":"T"}})") },
        { test::latestPath, HttpResponse::json ("{}") },
        { test::ackPath, HttpResponse::json ("{}") }
    };

    {
        LocalHttpServer server (test::answersByPath (answers));
        auto first = test::makeServices (server.getRoot());
        test::startLikeAProcessor (*first);
        ASSERT_TRUE (test::finishFirstFetches (*first, server));
        first->acceptNews ("n-9");
    }

    LocalHttpServer server (test::answersByPath (answers));
    auto second = test::makeServices (server.getRoot());
    test::startLikeAProcessor (*second);
    ASSERT_TRUE (test::finishFirstFetches (*second, server));
    EXPECT_EQ (second->getServiceState().news.id, "n-9");
    EXPECT_FALSE (second->getServiceState().newsPending);
}

TEST_F (OnlineServicesTest, DismissingAnUpdateKeepsTheHighestBuild)
{
    LocalHttpServer server (test::answersByPath ({ { test::configPath, HttpResponse::json ("{}") },
                                                   { test::latestPath, HttpResponse::json (R"({"build":110})") } }));
    auto services = test::makeServices (server.getRoot());
    test::startLikeAProcessor (*services);
    ASSERT_TRUE (test::finishFirstFetches (*services, server));
    ASSERT_TRUE (services->getServiceState().updateAvailable);

    struct Step
    {
        int dismissed;
        int storedAfter;
        bool availableAfter;
    };

    // Each step dismisses a build and checks the flag and the stored value: 109 is below the
    // offered 110, so the update stays available; 110 hides it; a later 100 leaves 110 stored,
    // since the highest dismissed build is kept.
    const Step steps[] = { { 109, 109, true }, { 110, 110, false }, { 100, 110, false } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.dismissed);
        services->dismissUpdate (step.dismissed);
        EXPECT_EQ (services->getServiceState().updateAvailable, step.availableAfter);
        EXPECT_EQ (juce::parseXML (settingsFile())->getIntAttribute ("dismissedBuild"), step.storedAfter);
    }
}

TEST_F (OnlineServicesTest, StartingDoesNotWaitForTheNetworkAndTheStateStaysReadable)
{
    // The configuration request never gets an answer, so the service stays inside that request for
    // the whole test.
    LocalHttpServer server (test::answersByPath ({ { test::configPath, HttpResponse::silent() } }));
    auto services = test::makeServices (server.getRoot());

    // The answer never comes, so returning here means the request runs elsewhere.
    test::startLikeAProcessor (*services);
    ASSERT_TRUE (server.waitForRequests (test::configPath, 1, test::serverWaitMs));

    // The lock is never held across the request: the editor's copy does not wait for it.
    const auto s = services->getServiceState();
    EXPECT_FALSE (s.configReceived);
    // Before any configuration arrives, studio is reported enabled.
    EXPECT_TRUE (s.studioEnabled);
}

// Each case leaves one request hanging, either silent or trickling its body a byte every half
// second, and checks that the destructor returns within destroyLimitMs and logs nothing.
TEST_F (OnlineServicesTest, DestroyingWhileARequestHangsReturnsWithinTheLimitWithoutKilling)
{
    struct Case
    {
        const char* name;
        const char* hangingPath;
        HttpResponse hanging;
    };

    const Case cases[] = { { "configuration request", test::configPath, HttpResponse::silent() },
                           { "latest-release request", test::latestPath, HttpResponse::silent() },
                           { "news acknowledgement", test::ackPath, HttpResponse::silent() },
                           { "configuration answer arriving slowly", test::configPath,
                             HttpResponse::trickled (R"({"ctaText":"Slow"})") } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingLogger logger;
        // Both first fetches are answered normally unless the case replaces one; the
        // acknowledgement path is added only in its own case.
        std::map<juce::String, HttpResponse> answers { { test::configPath, HttpResponse::json ("{}") },
                                                       { test::latestPath, HttpResponse::json ("{}") } };
        answers[c.hangingPath] = c.hanging;

        LocalHttpServer server (test::answersByPath (answers));
        auto services = test::makeServices (server.getRoot());
        test::startLikeAProcessor (*services);

        // Only the acknowledgement case needs an explicit call to make its request.
        if (juce::String (c.hangingPath) == test::ackPath)
            services->acceptNews ("n-1");

        // Destroys only once the hanging request has reached the server, so the timing covers a
        // request in flight.
        ASSERT_TRUE (server.waitForRequests (c.hangingPath, 1, test::serverWaitMs));

        const auto elapsedMs = millisecondsToDestroy (services);
        EXPECT_LT (elapsedMs, destroyLimitMs);

        // The acknowledgement is closed, not merely waited for until it gives up.
        if (juce::String (c.hangingPath) == test::ackPath)
        {
            EXPECT_LT (elapsedMs, ackWaitLimitMs);
        }

        EXPECT_TRUE (logger.messages().isEmpty()) << logger.messages().joinIntoString ("\n");
    }
}

// A connection that is never accepted (its packets dropped on the way) keeps a request
// connecting until the connect time-out. Closing ends such requests at once, on a busy machine
// too: no thread is killed, none is left running, and the close writes nothing.
TEST_F (OnlineServicesTest, DestroyingWhileConnectionsStallEndsThemAtOnceAndLeavesNoThreadRunning)
{
    struct Case
    {
        const char* name;
        bool acknowledging;
    };

    const Case cases[] = { { "service thread connecting", false },
                           { "service thread and a news acknowledgement connecting", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const test::BusyCores busy;
        RecordingLogger logger;
        test::StalledListener stalled;
        // Taken before the services exist, so getting back to this count means every thread they
        // started has ended.
        const auto threadsBefore = runningThreadCount();

        auto services = test::makeServices (stalled.getRoot());
        test::startLikeAProcessor (*services);

        if (c.acknowledging)
            services->acceptNews ("n-1");

        // Two connecting clients when an acknowledgement is also in flight, one otherwise.
        ASSERT_TRUE (stalled.waitForConnectingClients (c.acknowledging ? 2 : 1, test::serverWaitMs));
        // Deleting the file here lets the check after the close show that the destructor saved
        // nothing.
        ASSERT_TRUE (settingsFile().deleteFile());

        EXPECT_LT (millisecondsToDestroy (services), ackWaitLimitMs);
        EXPECT_TRUE (logger.messages().isEmpty()) << logger.messages().joinIntoString ("\n");
        EXPECT_TRUE (threadCountFallsTo (threadsBefore))
            << runningThreadCount() << " threads, " << threadsBefore << " before";
        EXPECT_FALSE (settingsFile().existsAsFile());
    }
}

// A name server that never answers keeps a request looking up its host name until the system's
// resolver gives up. Closing does not wait for the lookup, which cannot be interrupted: the
// threads left in it end by themselves once it fails, and the close writes nothing.
TEST_F (OnlineServicesTest, DestroyingWhileNameLookupsHangReturnsAtOnceAndTheLookupsEndByThemselves)
{
    namespace lookup = test::hanging_lookup;

    // What a resolver with two tries of five seconds at its name server takes to give up.
    constexpr int resolverTimeoutMs = 10000;
    lookup::setTimeoutMs (resolverTimeoutMs);

    // A test that stops early leaves no lookup hanging for the ones after it.
    struct ReleaseAtEnd
    {
        ~ReleaseAtEnd() { lookup::release(); }
    };

    const ReleaseAtEnd releaseAtEnd;

    struct Case
    {
        const char* name;
        bool acknowledging;
    };

    const Case cases[] = { { "service thread looking up", false },
                           { "service thread and a news acknowledgement looking up", true } };

    RecordingLogger logger;
    // Every request goes to lookup::hostName, whose lookup hangs as described above; port 9 is
    // never reached.
    const auto siteRoot = juce::String ("https://") + lookup::hostName + ":9";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto lookupsBefore = lookup::lookupsStarted();

        auto services = test::makeServices (siteRoot);
        test::startLikeAProcessor (*services);

        if (c.acknowledging)
            services->acceptNews ("n-1");

        // Counted from lookupsBefore, because lookups from the earlier case are still hanging.
        ASSERT_TRUE (lookup::waitForLookups (lookupsBefore + (c.acknowledging ? 2 : 1), test::serverWaitMs));
        ASSERT_TRUE (settingsFile().deleteFile());

        EXPECT_LT (millisecondsToDestroy (services), ackWaitLimitMs);
        EXPECT_FALSE (settingsFile().existsAsFile());
    }

    // Released only after both cases, so the first case's lookups keep hanging during the second;
    // releasing them here lets the test check that every lookup thread ends by itself.
    lookup::release();
    EXPECT_TRUE (lookup::waitForThreadsToEnd (test::serverWaitMs))
        << lookup::threadsEnded() << " of " << lookup::lookupsStarted() << " lookup threads ended";
    // Checked after the lookup threads end, so messages written as their lookups fail are caught
    // too.
    EXPECT_TRUE (logger.messages().isEmpty()) << logger.messages().joinIntoString ("\n");
}

TEST_F (OnlineServicesTest, DestroyingBetweenFetchesDoesNotSitOutTheTwoSecondWait)
{
    LocalHttpServer server (test::answersByPath ({ { test::configPath, HttpResponse::json ("{}") },
                                                   { test::latestPath, HttpResponse::json ("{}") } }));
    auto services = test::makeServices (server.getRoot());
    test::startLikeAProcessor (*services);
    // Waiting for the latest-release answer to be written means both first fetches are done.
    ASSERT_TRUE (server.waitForAnswers (test::latestPath, 1, test::serverWaitMs));

    // Let the thread settle into its two-second wait, then destroy: the wait is cut short.
    juce::Thread::sleep (300);
    // Well under the two-second wait, so the wait must have been cut short.
    EXPECT_LT (millisecondsToDestroy (services), 1500);
    // No further request was made before destruction.
    EXPECT_EQ (server.getRequests().size(), 2u);
}

TEST_F (OnlineServicesTest, DestroyingWithoutEverStartingIsImmediate)
{
    // Port 9 is never contacted because the services are never started; only settings are loaded
    // and saved.
    auto services = test::makeServices ("http://127.0.0.1:9");
    services->loadSettings();
    services->saveSettings();
    EXPECT_LT (millisecondsToDestroy (services), destroyLimitMs);
}

} // namespace
} // namespace vantorel
