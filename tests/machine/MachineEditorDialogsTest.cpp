// The Machine's editor opening its dialogs, the About box and the Studio page, as real windows
// on a private display, against a local service and a stub browser launcher.

#include "EditorTestRig.h"
#include "machine/StudioLink.h"
#include "machine/VantorelAudioProcessor.h"
#include "shared/services/ServiceTestSupport.h"
#include "shared/services/SettingsFile.h"
#include "shared/ui/DialogTestSupport.h"
#include "shared/ui/StubLinkLauncher.h"
#include "support/BusyCores.h"
#include "support/TestSiteRoot.h"

#include <gtest/gtest.h>

namespace vantorel::machine
{
namespace
{
using namespace vantorel::test;

const juce::String updateTitle = juce::String::fromUTF8 ("Update available \xe2\x80\x94 Vantorel Machine");
constexpr const char* newsTitle = "Studio news";

class MachineEditorDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto problem = useProcessVirtualDisplay(); ! problem.empty())
            GTEST_SKIP() << problem;

        freshSettingsFolder();
        processor = std::make_unique<VantorelAudioProcessor>();
        ASSERT_TRUE (server.waitForAnswers (latestPath, 1, serverWaitMs));
        ASSERT_TRUE (pumpUntil ([this] { return processor->getOnlineServices().getServiceState().updateAvailable; }));
    }

    void openEditor()
    {
        editor = test::openEditorWindow (*processor);
        ASSERT_NE (editor, nullptr);
    }

    /** Waits for the next dialog, which must be the only one open and have this title, and
        answers it with a key. */
    void answerOnlyDialog (const juce::String& title, const juce::String& keyName)
    {
        ASSERT_TRUE (pumpUntil ([] { return ! openAlertWindows().empty(); })) << "no dialog opened";
        auto* window = findAlertWindow (title);
        ASSERT_NE (window, nullptr) << "the first dialog open is not " << title;
        ASSERT_TRUE (pumpUntil ([&] { return window->isShowing(); }));
        EXPECT_EQ (openAlertWindows().size(), 1u);
        ASSERT_TRUE (closeWithKey (*window, keyName));
    }

    SettingsFile settings() const
    {
        SettingsFile file;
        file.readFile (processor->getOnlineServices().getSettingsFile());
        return file;
    }

    LocalHttpServer server { answersByPath (
        { { configPath, HttpResponse::json (R"({"news": {"id": "n-1", "title": "Studio news", "body": "Now *warmer*."}})") },
          { latestPath, HttpResponse::json (R"({"build": 109, "version": "1.09"})") },
          { ackPath, HttpResponse::json ("{}") } }) };
    vantorel::testing::ScopedSiteRoot siteRoot { server.getRoot() };
    StubLinkLauncher launcher;
    std::unique_ptr<VantorelAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Each editor offers the news and the update once; an answered news item is not offered again,
// an update put off with "Later" is, by the next editor.
TEST_F (MachineEditorDialogs, EachDialogAppearsOncePerEditor)
{
    openEditor();
    answerOnlyDialog (newsTitle, "Return");
    answerOnlyDialog (updateTitle, "Escape");
    ASSERT_TRUE (pumpUntil ([] { return openAlertWindows().empty(); }));
    EXPECT_EQ (settings().acceptedNews, juce::StringArray { "n-1" });
    EXPECT_EQ (settings().dismissedBuild, 0);
    ASSERT_TRUE (server.waitForRequests (ackPath, 1, serverWaitMs));

    // The update is still available, but this editor has offered it: a few more ticks open nothing.
    EXPECT_TRUE (processor->getOnlineServices().getServiceState().updateAvailable);
    pumpFor (1000);
    EXPECT_TRUE (openAlertWindows().empty());

    // A new editor offers the update again, and only the update.
    editor.reset();
    openEditor();
    ASSERT_TRUE (pumpUntil ([] { return findAlertWindow (updateTitle) != nullptr; }));
    pumpFor (600);
    EXPECT_EQ (openAlertWindows().size(), 1u);
    EXPECT_EQ (server.getRequestsTo (ackPath).size(), 1u);
}

// The host may close the editor while a dialog is open and delete the plug-in later: the dialog
// goes with the editor unanswered, the one waiting behind it never opens, and JUCE's late
// callbacks touch nothing.
TEST_F (MachineEditorDialogs, ClosingTheEditorAndTheProcessorWithADialogOpenIsClean)
{
    processor->prepareToPlay (48000.0, 256);
    openEditor();
    ASSERT_TRUE (pumpUntil ([] { return findAlertWindow (newsTitle) != nullptr; }));

    const auto settingsFile = processor->getOnlineServices().getSettingsFile();
    const auto inodeBefore = settingsFile.getFileIdentifier();

    editor.reset();
    EXPECT_TRUE (openAlertWindows().empty());
    pumpFor (1000);
    EXPECT_TRUE (openAlertWindows().empty()) << "a dialog opened after its editor was gone";
    EXPECT_TRUE (processor->getOnlineServices().getServiceState().newsPending);
    processor.reset();
    pumpFor (500);

    EXPECT_EQ (settingsFile.getFileIdentifier(), inodeBefore) << "a dialog answered after its editor was gone";
    SettingsFile file;
    ASSERT_TRUE (file.readFile (settingsFile));
    EXPECT_TRUE (file.acceptedNews.isEmpty());
    EXPECT_TRUE (server.getRequestsTo (ackPath).empty());
    EXPECT_TRUE (launcher.runs().isEmpty());
}

// A news item and a newer build both wait, and the machine's other cores are all busy: the editor
// shows one dialog at a time, the news first. Each is painted on screen and holds the keyboard,
// so Return typed by the user answers it; the update opens only once the news is answered.
TEST_F (MachineEditorDialogs, DialogsOpenOneAtATimeEachPaintedAndHoldingTheKeyboard)
{
    const ScreenReader screen;
    ASSERT_TRUE (screen.isOpen());
    const BusyCores busy;
    openEditor();

    for (const auto& title : { juce::String (newsTitle), updateTitle })
    {
        SCOPED_TRACE (title);
        ASSERT_TRUE (pumpUntil ([] { return ! openAlertWindows().empty(); }));
        juce::Component::SafePointer<juce::Component> window (findAlertWindow (title));
        ASSERT_NE (window, nullptr);

        EXPECT_TRUE (pumpUntil ([&] { return window != nullptr && screenShows (screen, *window); }))
            << "the screen never showed the dialog";
        EXPECT_TRUE (pumpUntil ([&] { return window != nullptr && holdsKeyboard (screen, *window); }))
            << "the dialog never held the keyboard";
        EXPECT_EQ (openAlertWindows().size(), 1u) << "another dialog opened before this one was answered";

        ASSERT_TRUE (typeKey ("Return"));
        ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; })) << "Return did not answer the dialog";
    }

    ASSERT_TRUE (server.waitForRequests (ackPath, 1, serverWaitMs));
    ASSERT_TRUE (launcher.waitForRuns (1));
    pumpFor (1000);
    EXPECT_TRUE (openAlertWindows().empty());
    EXPECT_EQ (settings().acceptedNews, juce::StringArray { "n-1" });
    EXPECT_EQ (server.getRequestsTo (ackPath).size(), 1u);
    const juce::StringArray downloadPage { server.getRoot() + "/download" };
    EXPECT_EQ (launcher.runs(), juce::Array<juce::StringArray> { downloadPage });
}

// The About box is a dialog like the others: opened before the first tick, it stays alone, and
// the news and the update follow, one at a time, once it is answered.
TEST_F (MachineEditorDialogs, NewsAndUpdateWaitForTheAboutBox)
{
    openEditor();
    auto* about = findButton (*editor, "?");
    ASSERT_NE (about, nullptr);
    about->onClick(); // as a click before the timer's first tick

    answerOnlyDialog ("About Vantorel Machine", "Return");
    answerOnlyDialog (newsTitle, "Return");
    answerOnlyDialog (updateTitle, "Escape");
    ASSERT_TRUE (pumpUntil ([] { return openAlertWindows().empty(); }));
    EXPECT_TRUE (launcher.runs().isEmpty());
}

TEST_F (MachineEditorDialogs, OpenStudioOpensTheStudioPageWithTheToneSettings)
{
    for (const auto& [id, index] : { std::pair { "preamp", 7 }, std::pair { "speed", 3 }, std::pair { "air", 5 } })
        *dynamic_cast<juce::AudioParameterChoice*> (processor->getParameterTree().getParameter (id)) = index;

    // The dialogs are modal: answer them first, as the user must before using the editor.
    openEditor();
    answerOnlyDialog (newsTitle, "Escape");
    answerOnlyDialog (updateTitle, "Escape");

    auto* studio = findButton (*editor, "Open Studio");
    ASSERT_NE (studio, nullptr);
    ASSERT_TRUE (clickOn (*studio));
    ASSERT_TRUE (launcher.waitForRuns (1));
    const auto expected = buildStudioUrl (*processor);
    EXPECT_TRUE (expected.contains ("&preamp=distorted&tape-speed=ips-30&") && expected.contains ("&air=focused&"));
    EXPECT_EQ (launcher.runs()[0], juce::StringArray { expected });
}

} // namespace
} // namespace vantorel::machine
