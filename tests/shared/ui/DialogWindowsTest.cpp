// The news, update and About dialogs as real windows on a private X display, answered with the
// keyboard and the pointer as a user would, against a local service and a stub browser launcher.

#include "DialogTestSupport.h"
#include "KitTestSupport.h"
#include "StubLinkLauncher.h"
#include "shared/services/ServiceTestSupport.h"
#include "shared/services/SettingsFile.h"
#include "shared/ui/AboutBox.h"
#include "shared/ui/NewsBody.h"
#include "shared/ui/NewsDialog.h"
#include "shared/ui/UpdateDialog.h"
#include "shared/ui/WebLinkButton.h"

#include <gtest/gtest.h>

namespace vantorel
{
namespace
{
using namespace test;

// The same title goes into the served configuration and is checked against the dialog window's
// name, so the two must agree.
constexpr const char* newsTitle = "Tape news";

// Builds the configuration answer holding one news item with the fixed id "news-7", which the
// acceptance and acknowledgement checks look for later. Each DynamicObject is released into a var,
// which then keeps it alive inside the JSON tree.
std::string newsConfig (const juce::String& body)
{
    auto news = std::make_unique<juce::DynamicObject>();
    news->setProperty ("id", "news-7");
    news->setProperty ("title", newsTitle);
    news->setProperty ("body", body);
    auto config = std::make_unique<juce::DynamicObject>();
    config->setProperty ("news", juce::var (news.release()));
    return juce::JSON::toString (juce::var (config.release()), true).toStdString();
}

// Builds the latest-version answer for build 109. That build is the value dismissedBuild must hold
// once the toggle is ticked.
std::string latestAnswer (const juce::String& downloadUrl)
{
    auto latest = std::make_unique<juce::DynamicObject>();
    latest->setProperty ("build", 109);
    latest->setProperty ("version", "1.09");
    latest->setProperty ("notes", "Warmer lows.");
    latest->setProperty ("downloadUrl", downloadUrl);
    return juce::JSON::toString (juce::var (latest.release()), true).toStdString();
}

// Reads the settings back from disk into a new SettingsFile, so the checks see what was written
// rather than the service's memory.
SettingsFile readSettings (const OnlineServices& services)
{
    SettingsFile settings;
    settings.readFile (services.getSettingsFile());
    return settings;
}

/** Files a hostile address would create if a shell ever ran it, in the working folder. */
const char* const markerNames[] = { "marker", "marker-backquote", "marker-quote" };

// Markers are deleted before and after each test, so a file left by an earlier run cannot make
// anyMarkerExists true.
void removeMarkers()
{
    for (auto* name : markerNames)
        juce::File::getCurrentWorkingDirectory().getChildFile (name).deleteFile();
}

bool anyMarkerExists()
{
    for (auto* name : markerNames)
        if (juce::File::getCurrentWorkingDirectory().getChildFile (name).exists())
            return true;

    return false;
}

// Each test runs on a private virtual display and is skipped when none can be made. The fields are
// destroyed in reverse order: the dialog keeper first, then the editor, the services, the server
// and finally the launcher.
class DialogWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto problem = useProcessVirtualDisplay(); ! problem.empty())
            GTEST_SKIP() << problem;

        removeMarkers();
        editor = std::make_unique<EditorWindow>();
        dialogs = std::make_unique<DialogKeeper>();
    }

    void TearDown() override { removeMarkers(); }

    /** A service client that has fetched these answers from a local server. */
    void startServices (std::string config, std::string latest)
    {
        // The local server answers the config, latest and acknowledgement paths with fixed bodies
        // and records each request, so tests can later read what was acknowledged.
        server = std::make_unique<LocalHttpServer> (answersByPath ({ { configPath, HttpResponse::json (std::move (config)) },
                                                                     { latestPath, HttpResponse::json (std::move (latest)) },
                                                                     { ackPath, HttpResponse::json ("{}") } }));
        // A new settings folder on each call keeps accepted news or a dismissed build from an
        // earlier loop row out of the next one.
        freshSettingsFolder();
        services = makeServices (server->getRoot());
        startLikeAProcessor (*services);
        // The dialogs are shown from the fetched state, so both first fetches must have finished
        // before any show call.
        ASSERT_TRUE (finishFirstFetches (*services, *server));
    }

    // Null unless exactly one dialog is open, so a test that gets a window also knows no second
    // dialog appeared.
    AnswerableAlertWindow* onlyOpenWindow()
    {
        const auto open = dialogs->getOpenDialogs();
        return open.size() == 1 ? open.front()->getWindow() : nullptr;
    }

    bool waitUntilShowing (juce::Component& window)
    {
        // A native peer is required as well as showing, since the click and key helpers reach the
        // window through its peer's id.
        return pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; });
    }

    bool waitUntilClosed()
    {
        return pumpUntil ([&] { return dialogs->getOpenDialogs().empty(); });
    }

    // Declared first, so it is destroyed last, after every object that could still ask it to open
    // an address. Each entry of its runs() is the argument list of one such request.
    StubLinkLauncher launcher;
    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<OnlineServices> services;
    std::unique_ptr<EditorWindow> editor;
    std::unique_ptr<DialogKeeper> dialogs;
};

TEST_F (DialogWindows, NewsClosedWithReturnIsAcceptedAndAcknowledged)
{
    // The link's address carries a query with ? and & characters, so the check below shows it
    // reaches the launcher as one unaltered argument.
    startServices (newsConfig ("Hello **big** world.\nRead [the notes](https://127.0.0.1/notes?v=109&a=b) now."), "{}");

    ASSERT_TRUE (showPendingNews (*services, *editor, *dialogs));
    auto* window = onlyOpenWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (waitUntilShowing (*window));
    EXPECT_EQ (window->getName(), newsTitle);

    // The body shows the words and the link; clicking the link opens exactly its address.
    auto* body = dynamic_cast<NewsBody*> (window->getCustomComponent (0));
    ASSERT_NE (body, nullptr);
    EXPECT_EQ (body->getWidth(), 380);
    EXPECT_EQ (body->getHeight(), 40);
    auto* link = dynamic_cast<WebLinkButton*> (findButton (*body, "the notes"));
    ASSERT_NE (link, nullptr);
    ASSERT_TRUE (clickOn (*link));
    ASSERT_TRUE (launcher.waitForRuns (1));
    EXPECT_EQ (launcher.runs()[0], juce::StringArray { "https://127.0.0.1/notes?v=109&a=b" });

    // Clicking a link leaves the dialog open; Return closes it and accepts the item.
    EXPECT_TRUE (window->isShowing());
    // Still pending: clicking a link inside the body does not count as accepting the news.
    EXPECT_TRUE (services->getServiceState().newsPending);
    ASSERT_TRUE (closeWithKey (*window, "Return"));
    ASSERT_TRUE (waitUntilClosed());

    EXPECT_FALSE (services->getServiceState().newsPending);
    // Accepting stores the item's id in the settings file on disk and sends one acknowledgement
    // naming the news id, the product and this install's id.
    EXPECT_EQ (readSettings (*services).acceptedNews, juce::StringArray { "news-7" });

    ASSERT_TRUE (server->waitForRequests (ackPath, 1, serverWaitMs));
    const auto ack = juce::JSON::parse (server->getRequestsTo (ackPath)[0].body);
    EXPECT_EQ (ack["newsId"].toString(), "news-7");
    EXPECT_EQ (ack["product"].toString(), "machine");
    EXPECT_EQ (ack["installId"].toString(), services->getInstallId());
    // Still only the link's launch: closing with Return opens nothing more.
    EXPECT_EQ (launcher.runs().size(), 1);
}

TEST_F (DialogWindows, NothingIsShownWithoutAPendingItemWithATitle)
{
    // The item has an id and a body but an empty title, so no news is shown. The empty latest
    // answer offers no update either, and no alert window reaches the desktop.
    startServices ("{\"news\": {\"id\": \"n\", \"title\": \"\", \"body\": \"x\"}}", "{}");
    EXPECT_FALSE (showPendingNews (*services, *editor, *dialogs));
    EXPECT_FALSE (showOfferedUpdate (*services, *editor, *dialogs));
    EXPECT_TRUE (dialogs->getOpenDialogs().empty());
    EXPECT_TRUE (openAlertWindows().empty());
}

// "Download" is the Return key, "Later" the Escape key; the toggle counts for both.
TEST_F (DialogWindows, UpdateAnswersOpenAndWriteWhatTheySay)
{
    struct Case
    {
        const char* key;
        bool tick;
        bool opens;
        int dismissedBuild;
    };
    // A dismissedBuild of 0 means nothing dismissed; 109 is the build that latestAnswer offers.
    const Case cases[] = {
        { "Return", false, true, 0 },
        { "Return", true, true, 109 },
        { "Escape", false, false, 0 },
        { "Escape", true, false, 109 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + (c.tick ? " with the toggle" : " without the toggle"));
        // The launcher lives for the whole test while the services are rebuilt for each row, so
        // launches are counted from this row's start.
        const auto runsBefore = launcher.runs().size();
        startServices ("{}", latestAnswer ("https://127.0.0.1/download/1.09?from=plugin"));
        const auto file = services->getSettingsFile();
        const auto fileBefore = file.loadFileAsString();
        // Both the contents and the file's identifier are kept, because a rewrite with identical
        // contents can only show up as a changed identifier.
        const auto inodeBefore = file.getFileIdentifier();

        ASSERT_TRUE (showOfferedUpdate (*services, *editor, *dialogs));
        auto* window = onlyOpenWindow();
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (waitUntilShowing (*window));
        EXPECT_EQ (window->getName(), juce::String::fromUTF8 ("Update available \xe2\x80\x94 Vantorel Machine"));

        if (c.tick)
        {
            auto* toggle = findButton (*window, dontShowAgainText);
            ASSERT_NE (toggle, nullptr);
            ASSERT_TRUE (clickOn (*toggle));
            // The click travels through the X server, so the toggle state is waited for rather
            // than read at once.
            ASSERT_TRUE (pumpUntil ([&] { return toggle->getToggleState(); }));
        }

        ASSERT_TRUE (closeWithKey (*window, c.key));
        ASSERT_TRUE (waitUntilClosed());

        if (c.opens)
        {
            ASSERT_TRUE (launcher.waitForRuns (static_cast<int> (runsBefore) + 1));
            EXPECT_EQ (launcher.runs().getLast(), juce::StringArray { "https://127.0.0.1/download/1.09?from=plugin" });
        }

        EXPECT_EQ (readSettings (*services).dismissedBuild, c.dismissedBuild);
        // The update stays available only while no build is dismissed, whichever key closed the
        // dialog.
        EXPECT_EQ (services->getServiceState().updateAvailable, c.dismissedBuild == 0);

        if (! c.tick)
        {
            EXPECT_EQ (file.loadFileAsString(), fileBefore);
            EXPECT_EQ (file.getFileIdentifier(), inodeBefore) << "the settings file was written again";
        }

        services.reset();
        // Destroying the services and pumping for 100 ms lets any late callback run. The launch
        // count must be unchanged afterwards, so one answer never opens the page twice.
        pumpFor (100);
        EXPECT_EQ (launcher.runs().size(), runsBefore + (c.opens ? 1u : 0u));
    }
}

// The toggle's text shows once, beside its box: the rows just above the toggle, where an alert
// window writes a custom component's name, show only the window's background, on screen too.
TEST_F (DialogWindows, UpdateToggleTextShowsOnceBesideItsBox)
{
    // The 8 rows above the toggle are where an alert window writes a custom component's name; 24
    // px is taken as the tick box's width, and colours within 24 per channel count as background.
    constexpr int captionRowsPx = 8, tickBoxPx = 24, channelTolerance = 24;

    startServices ("{}", latestAnswer ("https://127.0.0.1/download/1.09"));
    ASSERT_TRUE (showOfferedUpdate (*services, *editor, *dialogs));
    auto* window = onlyOpenWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (waitUntilShowing (*window));
    const ScreenReader screen;
    // The snapshot below is only trusted once the screen is seen to match the window's own
    // painting, so the check covers what a user sees too.
    ASSERT_TRUE (pumpUntil ([&] { return screenShows (screen, *window); }))
        << "the screen never showed the dialog";

    auto* toggle = findButton (*window, dontShowAgainText);
    ASSERT_NE (toggle, nullptr);
    const auto picture = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    const auto background = window->findColour (juce::AlertWindow::backgroundColourId);
    // Counts the pixels in an area that closeColour does not find close to the background; 0 means
    // the area is blank.
    const auto inked = [&] (juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += ! closeColour (picture.getPixelAt (x, y), background, channelTolerance);

        return count;
    };

    const auto toggleArea = toggle->getBounds();
    EXPECT_EQ (inked (toggleArea.withY (toggleArea.getY() - captionRowsPx).withHeight (captionRowsPx)), 0)
        << "text above the toggle";
    EXPECT_GT (inked (toggleArea.withTrimmedLeft (tickBoxPx)), 0) << "no text beside the toggle's box";
}

// An address from the service that a shell would act on, or that is not a web link at all,
// never reaches the launcher: the download page of our own site is offered in its place, and
// news links with such addresses are only text.
TEST_F (DialogWindows, HostileAddressesNeverReachTheLauncher)
{
    // The first four addresses contain shell syntax that would create a marker file in the working
    // folder if a shell ran them. The other four are not https addresses.
    const char* const hostile[] = {
        "https://127.0.0.1/$(touch marker)",
        "https://127.0.0.1/`touch marker-backquote`",
        "https://127.0.0.1/\"; touch marker-quote; \"",
        "https://127.0.0.1/'$(touch marker)'",
        "/tmp/x",
        "file:///etc/passwd",
        "ftp://127.0.0.1/x",
        "javascript:alert(1)",
    };

    for (const auto* address : hostile)
    {
        SCOPED_TRACE (address);
        const auto runsBefore = launcher.runs().size();
        // The same address is used both as a news link's target and as the update's download
        // address.
        startServices (newsConfig (juce::String ("[click](") + address + ")"), latestAnswer (address));

        ASSERT_TRUE (showPendingNews (*services, *editor, *dialogs));
        auto* newsWindow = onlyOpenWindow();
        ASSERT_NE (newsWindow, nullptr);
        auto* body = dynamic_cast<NewsBody*> (newsWindow->getCustomComponent (0));
        ASSERT_NE (body, nullptr);
        EXPECT_EQ (findButton (*body, "click"), nullptr) << "a refused address made a link";
        ASSERT_TRUE (waitUntilShowing (*newsWindow));
        ASSERT_TRUE (closeWithKey (*newsWindow, "Return"));
        ASSERT_TRUE (waitUntilClosed());

        ASSERT_TRUE (showOfferedUpdate (*services, *editor, *dialogs));
        auto* updateWindow = onlyOpenWindow();
        ASSERT_NE (updateWindow, nullptr);
        ASSERT_TRUE (waitUntilShowing (*updateWindow));
        ASSERT_TRUE (closeWithKey (*updateWindow, "Return"));
        ASSERT_TRUE (launcher.waitForRuns (static_cast<int> (runsBefore) + 1));
        // With the served address refused, Return still opens a page: the download page under the
        // site root.
        EXPECT_EQ (launcher.runs().getLast(), juce::StringArray { services->getSiteRoot() + "/download" });

        // Closing everything, dropping the services and pumping gives any late callback its
        // chance. There must still be exactly one launch and no marker file.
        dialogs->closeAll();
        services.reset();
        pumpFor (100);
        EXPECT_EQ (launcher.runs().size(), runsBefore + 1);
        EXPECT_FALSE (anyMarkerExists());
    }
}

TEST_F (DialogWindows, AboutBoxLinksAndFeedback)
{
    // Empty answers are enough, since the About box depends on neither news nor an update.
    startServices ("{}", "{}");
    const auto root = services->getSiteRoot();

    showAboutBox (*services, "2026-07-15 18:43:28", *editor, *dialogs);
    auto* window = findAlertWindow ("About Vantorel Machine");
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (waitUntilShowing (*window));

    // The rows link to the site (shown by its host name) and to its terms.
    auto* siteLink = findButton (*window, juce::URL (root).getDomain());
    auto* termsLink = findButton (*window, "Terms and Conditions");
    ASSERT_NE (siteLink, nullptr);
    ASSERT_NE (termsLink, nullptr);
    ASSERT_TRUE (clickOn (*termsLink));
    ASSERT_TRUE (launcher.waitForRuns (1));
    EXPECT_EQ (launcher.runs()[0], juce::StringArray { root + "/terms" });

    // "Send Feedback" opens the feedback page once and closes the box.
    auto* feedback = findButton (*window, "Send Feedback");
    ASSERT_NE (feedback, nullptr);
    ASSERT_TRUE (clickOn (*feedback));
    ASSERT_TRUE (waitUntilClosed());
    ASSERT_TRUE (launcher.waitForRuns (2));
    // The feedback page is the site root with a #feedback fragment.
    EXPECT_EQ (launcher.runs()[1], juce::StringArray { root + "/#feedback" });

    // Each click on "?" opens a new box; Return is "OK", which opens nothing.
    showAboutBox (*services, "2026-07-15 18:43:28", *editor, *dialogs);
    window = findAlertWindow ("About Vantorel Machine");
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (waitUntilShowing (*window));
    ASSERT_TRUE (closeWithKey (*window, "Return"));
    ASSERT_TRUE (waitUntilClosed());
    pumpFor (100);
    // Return answered OK, so the count stays at the two launches made earlier.
    EXPECT_EQ (launcher.runs().size(), 2);
}

// The editor closes its dialogs when it goes, and the service client may go right after: the
// modal callbacks that JUCE still delivers later (with 0) must do nothing at all.
TEST_F (DialogWindows, ClosingTheEditorWithDialogsOpenAnswersNothing)
{
    // An empty download address still lets an update be offered, so the news, update and About
    // dialogs are all open at once.
    startServices (newsConfig ("Hello"), latestAnswer ({}));

    ASSERT_TRUE (showPendingNews (*services, *editor, *dialogs));
    ASSERT_TRUE (showOfferedUpdate (*services, *editor, *dialogs));
    showAboutBox (*services, "2026-07-15 18:43:28", *editor, *dialogs);
    ASSERT_TRUE (pumpUntil ([] { return openAlertWindows().size() == 3; }));

    const auto file = services->getSettingsFile();
    const auto inodeBefore = file.getFileIdentifier();

    // Destroyed in the editor's own order: keeper, editor, then services. The 300 ms pump lets
    // JUCE deliver the late modal callbacks before the checks.
    dialogs.reset();
    editor.reset();
    services.reset();
    EXPECT_TRUE (openAlertWindows().empty());
    pumpFor (300);

    EXPECT_EQ (file.getFileIdentifier(), inodeBefore) << "the settings file was written";
    EXPECT_TRUE (server->getRequestsTo (ackPath).empty());
    EXPECT_TRUE (launcher.runs().isEmpty());
}

// A window that stops showing (hidden, or minimised once JUCE notices) leaves its modal state
// with 0 too: that is no answer either.
TEST_F (DialogWindows, HidingTheNewsDialogDoesNotAcceptIt)
{
    startServices (newsConfig ("Hello"), "{}");

    ASSERT_TRUE (showPendingNews (*services, *editor, *dialogs));
    auto* window = onlyOpenWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (waitUntilShowing (*window));

    // Hiding ends the modal state without an answer. The dialog leaves the keeper, but the news
    // stays pending, unaccepted and unacknowledged.
    window->setVisible (false);
    ASSERT_TRUE (waitUntilClosed());
    EXPECT_TRUE (services->getServiceState().newsPending);
    EXPECT_TRUE (readSettings (*services).acceptedNews.isEmpty());
    // 200 ms gives an acknowledgement request time to reach the server, had one been sent.
    pumpFor (200);
    EXPECT_TRUE (server->getRequestsTo (ackPath).empty());
}

TEST (AboutLinkRow, RowsAreSizedToTheirTexts)
{
    const juce::Font font (14.0f);
    // Text widths come from a 14-point font, rounded up to whole pixels, as the row sizes are
    // checked against.
    const auto width = [&] (const char* s) { return static_cast<int> (std::ceil (font.getStringWidthFloat (s))); };

    AboutLinkRow shortRow ("Visit ", "a.example", "https://a.example");
    AboutLinkRow longRow ("Visit ", "a-much-longer.example", "https://a-much-longer.example");

    EXPECT_EQ (shortRow.getHeight(), 22);
    // With L and D the widths of "Visit " and "a.example", the label spans 0 to L+4 and the link
    // starts at L+4 and is D+8 wide. That makes the row L+D+12 wide and 22 high.
    EXPECT_EQ (shortRow.getWidth(), width ("Visit ") + width ("a.example") + 12);
    // Two rows differ only by their link texts' widths, so the padding around the texts is fixed.
    EXPECT_EQ (longRow.getWidth() - shortRow.getWidth(), width ("a-much-longer.example") - width ("a.example"));
    EXPECT_EQ (shortRow.getLabel().getBounds(), juce::Rectangle<int> (0, 0, width ("Visit ") + 4, 22));
    EXPECT_EQ (shortRow.getLink().getBounds(), juce::Rectangle<int> (width ("Visit ") + 4, 0, width ("a.example") + 8, 22));
}

} // namespace
} // namespace vantorel
