/*
 * Drives OnlineServices against a loopback HTTP server and checks how answers to the config and
 * latest requests are merged into the service state and written to the settings file. Each table
 * case writes known settings, starts a LocalHttpServer that answers by path, loads and saves the
 * settings, then starts the service thread. It reads getServiceState only after finishFirstFetches
 * has seen one latest request answered and stopped the thread. The settings file is deleted before
 * the thread starts, so a file found afterwards can only come from the service's own save; in the
 * latest test the server deletes it instead, so its absence shows that handling that answer never
 * saves.
 */
#include "ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace vantorel
{
namespace
{
using test::HttpResponse;
using test::LocalHttpServer;

// Written to the settings file before each config case; the "unchanged" rows expect exactly these
// stored values to come back, with both flags still off.
const juce::String storedSettings =
    "<VantorelPlugin installId=\"0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b\" acceptedNews=\"seen-1\""
    " ctaText=\"Stored text\" ctaUrl=\"https://stored.example/\" studioEnabled=\"0\" ctaEnabled=\"0\""
    " dismissedBuild=\"0\"/>";

// Concatenates piece count times, reserving the final size first; a count of zero gives an empty
// string. For example, repeated ("[", 3) gives "[[[", and the nesting case uses 250000 brackets.
std::string repeated (const std::string& piece, size_t count)
{
    std::string text;
    text.reserve (piece.size() * count);

    for (size_t i = 0; i < count; ++i)
        text += piece;

    return text;
}

// SetUp empties the settings folder and creates it, because the config cases write the settings
// file themselves before any services exist.
class ServiceAnswersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = test::freshSettingsFolder();
        folder.createDirectory();
    }

    // The file the services made by makeServices read and write, as SettingsFileTest checks
    // through getSettingsFile.
    juce::File settingsFile() const { return folder.getChildFile ("machine.settings"); }

    juce::File folder;
};

// One config row: the server's answers by path, then the state expected after the first fetches.
// received is the expected configReceived, and newsPending is expected true only when the stored
// news id is not among the accepted ids.
struct ConfigCase
{
    const char* name;
    std::map<juce::String, HttpResponse> answers;
    bool received;
    const char* ctaText;
    const char* ctaUrl;
    bool studioEnabled;
    bool ctaEnabled;
    const char* newsId;
    const char* newsTitle;
    bool newsPending;
};

// Stored before each case: text "Stored text", link "https://stored.example/", both flags off,
// news "seen-1" already accepted.
constexpr const char* keptText = "Stored text";
constexpr const char* keptUrl = "https://stored.example/";

// A row for an answer that must be rejected as a whole: configReceived false, stored text and
// link, both flags off as stored, and no news.
ConfigCase unchanged (const char* name, std::map<juce::String, HttpResponse> answers)
{
    return { name, std::move (answers), false, keptText, keptUrl, false, false, "", "", false };
}

// Answers only the config path; the loop adds a latest answer to every case.
std::map<juce::String, HttpResponse> config (HttpResponse answer)
{
    return { { test::configPath, std::move (answer) } };
}

// For an answer parsed as an object, an absent flag becomes on, while text and link missing,
// empty, of the wrong type or refused keep their stored values, and news is replaced (or cleared
// when absent). Answers that fail as a whole (non-2xx status, not an object, unparsable, too
// large, an endless redirect) leave the stored settings and report configReceived false.
TEST_F (ServiceAnswersTest, ConfigAnswersMergeByTheirRules)
{
    const auto fullAnswer = R"({"ctaText":"Try Studio","ctaUrl":"https://new.example/x?a=1","studioEnabled":true,
                               "ctaEnabled":true,"news":{"id":"n-2","title":"Hello","body":"<b>Body</b>"}})";

    // Worked rows: studioEnabled 0 reads as off and ctaEnabled 2.5 as on; "SEEN-1" differs from
    // the accepted "seen-1", so it is pending; a link that is refused is dropped on its own while
    // the text "New" from the same answer is still taken.
    const std::vector<ConfigCase> cases = {
        { "full answer", config (HttpResponse::json (fullAnswer)), true, "Try Studio", "https://new.example/x?a=1",
          true, true, "n-2", "Hello", true },
        { "empty object keeps text and link, flags default on, news cleared", config (HttpResponse::json ("{}")),
          true, keptText, keptUrl, true, true, "", "", false },
        { "empty text keeps text and link", config (HttpResponse::json (R"({"ctaText":""})")), true, keptText,
          keptUrl, true, true, "", "", false },
        { "null flag is off, absent flag is on", config (HttpResponse::json (R"({"studioEnabled":null})")), true,
          keptText, keptUrl, false, true, "", "", false },
        { "numeric flags", config (HttpResponse::json (R"({"studioEnabled":0,"ctaEnabled":2.5})")), true, keptText,
          keptUrl, false, true, "", "", false },
        { "already accepted news is stored but not pending",
          config (HttpResponse::json (R"({"news":{"id":"seen-1","title":"Old"}})")), true, keptText, keptUrl, true,
          true, "seen-1", "Old", false },
        { "news ids compare case-sensitively", config (HttpResponse::json (R"({"news":{"id":"SEEN-1"}})")), true,
          keptText, keptUrl, true, true, "SEEN-1", "", true },
        { "fields of the wrong type count as absent",
          config (HttpResponse::json (
              R"({"ctaText":5,"ctaUrl":["https://x.example"],"studioEnabled":"no","ctaEnabled":{},"news":"n-3"})")),
          true, keptText, keptUrl, true, true, "", "", false },
        { "news fields of the wrong type are empty",
          config (HttpResponse::json (R"({"news":{"id":7,"title":"T","body":null}})")), true, keptText, keptUrl,
          true, true, "", "T", false },
        { "unsafe links are not taken",
          config (HttpResponse::json (R"j({"ctaText":"New","ctaUrl":"https://evil.example/\"$(id)\""})j")), true,
          "New", keptUrl, true, true, "", "", false },
        { "non-web links are not taken", config (HttpResponse::json (R"j({"ctaUrl":"javascript:alert(1)"})j")),
          true, keptText, keptUrl, true, true, "", "", false },
        { "redirect is followed",
          { { test::configPath, HttpResponse::redirect ("/api/plugin/config-moved") },
            { "/api/plugin/config-moved", HttpResponse::json (fullAnswer) } },
          true, "Try Studio", "https://new.example/x?a=1", true, true, "n-2", "Hello", true },
        unchanged ("empty body", config (HttpResponse::json (""))),
        unchanged ("JSON null", config (HttpResponse::json ("null"))),
        unchanged ("array", config (HttpResponse::json (R"([{"ctaText":"x"}])"))),
        unchanged ("garbage", config (HttpResponse::json ("<html>Bad gateway</html>"))),
        unchanged ("truncated object", config (HttpResponse::json (R"({"ctaText":"Tr)"))),
        unchanged ("bytes that are not UTF-8", config (HttpResponse::json ("{\"ctaText\":\"\xff\xfe\"}"))),
        unchanged ("server error with a JSON body", config (HttpResponse::json (R"({"ctaText":"Oops"})", 500))),
        unchanged ("not found", config (HttpResponse::json (R"({"ctaText":"Oops"})", 404))),
        unchanged ("endless redirects", config (HttpResponse::redirect (test::configPath))),
        unchanged ("answer over the size cap",
                   config (HttpResponse::json (R"({"ctaText":")" + std::string (300 * 1024, 'x') + "\"}"))),
        unchanged ("nesting deep enough to exhaust the parser's stack",
                   config (HttpResponse::json (repeated ("[", 250000)))),
        unchanged ("integer too long for the parser",
                   config (HttpResponse::json (R"({"studioEnabled":123456789012345678901234567890})"))),
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Rewrites the stored settings for each case, so no case sees the previous case's merged
        // values.
        ASSERT_TRUE (settingsFile().replaceWithText (storedSettings));

        auto answers = c.answers;
        // emplace leaves any latest answer a case already has; every case needs one, because
        // finishFirstFetches waits for a latest request to be answered.
        answers.emplace (test::latestPath, HttpResponse::json ("{}"));
        LocalHttpServer server (test::answersByPath (answers));
        auto services = test::makeServices (server.getRoot());
        services->loadSettings();
        services->saveSettings();

        // Every "/config" attempt, answered or not, saves the settings again.
        ASSERT_TRUE (settingsFile().deleteFile());
        // Started only after the delete, so a file that exists later was written by the service
        // thread.
        services->startServiceThread();
        ASSERT_TRUE (test::finishFirstFetches (*services, server));

        const auto s = services->getServiceState();
        EXPECT_EQ (s.configReceived, c.received);
        EXPECT_EQ (s.ctaText, c.ctaText);
        EXPECT_EQ (s.ctaUrl, c.ctaUrl);
        EXPECT_EQ (s.studioEnabled, c.studioEnabled);
        EXPECT_EQ (s.ctaEnabled, c.ctaEnabled);
        EXPECT_EQ (s.news.id, c.newsId);
        EXPECT_EQ (s.news.title, c.newsTitle);
        EXPECT_EQ (s.newsPending, c.newsPending);

        // The saved file must hold the merged values, not the ones loaded at start.
        const auto saved = juce::parseXML (settingsFile());
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("ctaText"), c.ctaText);
        EXPECT_EQ (saved->getStringAttribute ("ctaUrl"), c.ctaUrl);
        EXPECT_EQ (saved->getBoolAttribute ("studioEnabled"), c.studioEnabled);
        EXPECT_EQ (saved->getBoolAttribute ("ctaEnabled"), c.ctaEnabled);
        // Stays "seen-1" in every case, pending news included: receiving news does not accept it.
        EXPECT_EQ (saved->getStringAttribute ("acceptedNews"), "seen-1");
    }
}

// A refused connection is still a config attempt: the settings are saved again and configReceived
// stays false.
TEST_F (ServiceAnswersTest, ConfigRequestThatCannotConnectStillSaves)
{
    ASSERT_TRUE (settingsFile().replaceWithText (storedSettings));

    // Take a free port and close it again, so that the connection is refused at once.
    juce::String refusedRoot;
    {
        LocalHttpServer closed (test::answersByPath ({}));
        refusedRoot = closed.getRoot();
    }

    // Nothing listens on this root any more, since the server above was destroyed when its block
    // ended.
    auto services = test::makeServices (refusedRoot);
    services->loadSettings();
    services->saveSettings();
    ASSERT_TRUE (settingsFile().deleteFile());
    services->startServiceThread();

    // Nothing else signals the end of the failed fetches: wait for the file to come back.
    for (int i = 0; i < 500 && ! settingsFile().existsAsFile(); ++i)
        juce::Thread::sleep (20);

    // The wait above gives up after 500 sleeps of 20 ms, about ten seconds; a file still missing
    // then fails here.
    EXPECT_TRUE (settingsFile().existsAsFile());
    EXPECT_FALSE (services->getServiceState().configReceived);
}

// One latest row. downloadUrl "" is expected when the answer failed as a whole, and "-" when the
// site's root plus "/download" is the expected fallback.
struct LatestCase
{
    const char* name;
    HttpResponse answer;
    int dismissedBuild;
    bool updateAvailable;
    int build;
    const char* version;
    const char* downloadUrl;   // "-" stands for the site's download page
};

// The services are built with build 108, so an update is expected only for a build above 108 and
// above the stored dismissed build. A string build is read from its leading number after spaces ("
// 111abc" gives 111), a fraction is truncated, and values beyond int clamp to INT_MAX or INT_MIN.
// A refused download link falls back to the download page, and a failed answer leaves build 0,
// with version and link empty.
TEST_F (ServiceAnswersTest, LatestAnswersMergeByTheirRulesAndNeverSave)
{
    const std::vector<LatestCase> cases = {
        { "newer build", HttpResponse::json (R"({"build":109,"version":"1.09","notes":"N","downloadUrl":"https://dl.example/v"})"),
          0, true, 109, "1.09", "https://dl.example/v" },
        { "newer build already dismissed", HttpResponse::json (R"({"build":109})"), 109, false, 109, "", "-" },
        { "newer than the dismissed build", HttpResponse::json (R"({"build":110})"), 109, true, 110, "", "-" },
        { "same build", HttpResponse::json (R"({"build":108})"), 0, false, 108, "", "-" },
        { "build as a numeric string", HttpResponse::json (R"({"build":"110"})"), 0, true, 110, "", "-" },
        { "build as a string with a tail", HttpResponse::json (R"({"build":" 111abc"})"), 0, true, 111, "", "-" },
        { "fractional build truncates", HttpResponse::json (R"({"build":109.9})"), 0, true, 109, "", "-" },
        { "build beyond int clamps", HttpResponse::json (R"({"build":1e300})"), 0, true, INT_MAX, "", "-" },
        { "build string beyond int clamps", HttpResponse::json (R"({"build":"-99999999999999"})"), 0, false, INT_MIN,
          "", "-" },
        { "build of the wrong type", HttpResponse::json (R"({"build":true,"version":7})"), 0, false, 0, "", "-" },
        { "absent build", HttpResponse::json (R"({"version":"2.0"})"), 0, false, 0, "2.0", "-" },
        { "unsafe download link", HttpResponse::json (R"({"build":109,"downloadUrl":"file:///etc/passwd"})"), 0,
          true, 109, "", "-" },
        { "server error", HttpResponse::json (R"({"build":200})", 503), 0, false, 0, "", "" },
        { "garbage", HttpResponse::json ("build=200"), 0, false, 0, "", "" },
        { "array", HttpResponse::json (R"([{"build":200}])"), 0, false, 0, "", "" },
        { "empty body", HttpResponse::json (""), 0, false, 0, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only dismissedBuild is stored, so every other setting starts from its default.
        ASSERT_TRUE (settingsFile().replaceWithText ("<VantorelPlugin dismissedBuild=\"" + juce::String (c.dismissedBuild)
                                                     + "\"/>"));

        // When "/latest" is asked, "/config" has saved: remove the file, and it must stay away.
        const auto file = settingsFile();
        LocalHttpServer server ([&c, file] (const test::HttpRequest& request)
                                {
                                    if (request.path == test::latestPath)
                                    {
                                        // Deleted before the answer is returned, so any save made
                                        // while that answer is handled brings the file back and
                                        // fails the final existence check.
                                        file.deleteFile();
                                        return c.answer;
                                    }

                                    return HttpResponse::json ("{}");
                                });

        auto services = test::makeServices (server.getRoot());
        // Loads, saves and starts, so the dismissed build from the file is in memory before the
        // latest answer is compared with it.
        test::startLikeAProcessor (*services);
        ASSERT_TRUE (test::finishFirstFetches (*services, server));

        const auto s = services->getServiceState();
        EXPECT_EQ (s.updateAvailable, c.updateAvailable);
        EXPECT_EQ (s.update.build, c.build);
        EXPECT_EQ (s.update.version, c.version);
        // "-" resolves to this server's root plus "/download", since the root differs each run.
        EXPECT_EQ (s.update.downloadUrl,
                   juce::String (c.downloadUrl) == "-" ? server.getRoot() + "/download" : juce::String (c.downloadUrl));
        EXPECT_FALSE (settingsFile().exists());
    }
}

} // namespace
} // namespace vantorel
