// The Machine's editor as a real window on a virtual display, with audio running: every
// control bound to its parameter both ways, the meters, the Quality selector and the
// call-to-action.

#include "EditorTestRig.h"
#include "support/EditorWindowFixture.h"
#include "machine/MachineKnobTable.h"
#include "shared/services/LocalHttpServer.h"
#include "shared/ui/LevelMeter.h"
#include "shared/ui/LinkButton.h"
#include "support/TestSiteRoot.h"

#include <gtest/gtest.h>

namespace vantorel::machine
{
namespace
{
using namespace test;

using vantorel::test::GestureCounter;

using MachineEditorTest = vantorel::test::EditorWindowFixture<VantorelAudioProcessor>;

TEST_F (MachineEditorTest, OpensAtItsFixedSizeWithEveryControl)
{
    open();
    EXPECT_EQ (editor->getWidth(), 700);
    EXPECT_EQ (editor->getHeight(), 612);
    EXPECT_FALSE (editor->isResizable());

    for (const auto* id : { "input", "output", "preamp", "speed", "character", "compression", "air", "wowflutter",
                            "oversample", "intbypass", "levelmatch", "meters", "about", "studio" })
    {
        auto* child = editor->findChildWithID (id);
        ASSERT_NE (child, nullptr) << id;
        EXPECT_TRUE (child->isVisible()) << id;
    }
}

TEST_F (MachineEditorTest, EveryKnobFollowsItsParameterBothWays)
{
    open();
    std::vector<KnobSpec> specs { inputKnobSpec, outputKnobSpec };
    specs.insert (specs.end(), gridKnobSpecs.begin(), gridKnobSpecs.end());

    for (const auto& spec : specs)
    {
        auto* knob = childWithId<AnalogKnob> (*editor, spec.paramId);
        ASSERT_NE (knob, nullptr) << spec.paramId;
        auto& param = parameter (spec.paramId);
        const auto range = param.getNormalisableRange();

        // Knob to parameter: the user turns it (the attachment writes at once).
        const auto turned = range.convertFrom0to1 (0.75f);
        knob->setValue (turned, juce::sendNotificationSync);
        EXPECT_NEAR (rawValue (spec.paramId), range.snapToLegalValue (turned), 1.0e-3) << spec.paramId;

        // Parameter to knob: the host automates it; the knob follows on the message thread.
        const auto automated = range.snapToLegalValue (range.convertFrom0to1 (0.25f));
        param.setValueNotifyingHost (range.convertTo0to1 (automated));
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (knob->getValue() - automated) < 1.0e-3; }))
            << spec.paramId << " shows " << knob->getValue() << " instead of " << automated;

        // A choice knob steps through its choices and shows the choice's text.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
        {
            EXPECT_EQ (knob->stepCount, choice->choices.size()) << spec.paramId;
            EXPECT_EQ (knob->getTextFromValue (knob->getValue()), choice->getCurrentChoiceName()) << spec.paramId;
            EXPECT_EQ (knob->getValueFromText (choice->choices[1]), 1.0) << spec.paramId;
        }
        else
        {
            EXPECT_EQ (knob->getTextFromValue (knob->getValue()), param.getCurrentValueAsText()) << spec.paramId;
        }
    }
}

TEST_F (MachineEditorTest, TogglesDriveTheEffectBypassAndLevelMatchBothWays)
{
    open();

    for (const auto* id : { "intbypass", "levelmatch" })
    {
        auto* button = childWithId<juce::Button> (*editor, id);
        ASSERT_NE (button, nullptr) << id;
        const auto before = rawValue (id) >= 0.5f;
        EXPECT_EQ (button->getToggleState(), before) << id;

        button->triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return (rawValue (id) >= 0.5f) != before; })) << id << " not written by a click";

        parameter (id).setValueNotifyingHost (before ? 1.0f : 0.0f);
        EXPECT_TRUE (pumpUntil ([&] { return button->getToggleState() == before; })) << id << " not shown";
    }

    // The editor's Bypass is the effect's own bypass; the host's stays untouched.
    EXPECT_LT (rawValue ("bypass"), 0.5f);
}

TEST_F (MachineEditorTest, QualityFollowsTheHostAndTheStudioItemChangesNothing)
{
    open();
    auto* box = childWithId<juce::ComboBox> (*editor, "oversample");
    ASSERT_NE (box, nullptr);
    auto& oversample = parameter ("oversample");
    GestureCounter gestures;
    oversample.addListener (&gestures);

    for (const auto index : { 1, 0, 1 })
    {
        oversample.setValueNotifyingHost (oversample.convertTo0to1 ((float) index));
        EXPECT_TRUE (pumpUntil ([&] { return box->getSelectedId() == index + 1; })) << "index " << index;
    }

    EXPECT_EQ (gestures.begins.load(), 0);

    // The user picks "Low": one gesture writes index 0.
    box->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (rawValue ("oversample"), 0.0f);
    EXPECT_EQ (gestures.begins.load(), 1);
    EXPECT_EQ (gestures.ends.load(), 1);

    // "High (Open Studio)" goes straight back to the current choice, with no gesture.
    box->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (box->getSelectedId(), 1);
    EXPECT_EQ (rawValue ("oversample"), 0.0f);
    EXPECT_EQ (gestures.begins.load(), 1);

    oversample.removeListener (&gestures);
}

TEST_F (MachineEditorTest, MetersRiseWithSignalAndFallBackInSilence)
{
    open();
    auto* meter = childWithId<LevelMeter> (*editor, "meters");
    ASSERT_NE (meter, nullptr);
    EXPECT_EQ (meter->input().level, 0.0f);

    audio->setAmplitude (0.5f);
    EXPECT_TRUE (pumpUntil ([&] { return meter->input().level > 0.2f && meter->output().level > 0.01f; }))
        << "in " << meter->input().level << ", out " << meter->output().level;
    EXPECT_FALSE (meter->input().clip);

    audio->setAmplitude (0.0f);
    EXPECT_TRUE (pumpUntil ([&] { return meter->input().level < 0.001f; })) << "in " << meter->input().level;

    // A clipping sample lights the input lamp.
    audio->setAmplitude (1.5f);
    EXPECT_TRUE (pumpUntil ([&] { return meter->input().clip; }));
}

TEST_F (MachineEditorTest, CallToActionAppearsOnlyOnceTheConfigurationArrived)
{
    // The service client gives up on an answer after 8 seconds: the held answer goes out by
    // itself well before that, and the editor opens without audio to be quick about it.
    constexpr int longestHoldMs = 5000;
    std::atomic<bool> answerConfig { false };
    vantorel::test::LocalHttpServer server (
        [&] (const vantorel::test::HttpRequest& request)
        {
            if (request.path != "/api/plugin/config")
                return vantorel::test::HttpResponse::json ("{}", 404);

            // Hold the answer until the test has seen the editor without it.
            for (int waited = 0; ! answerConfig && waited < longestHoldMs; waited += 10)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));

            return vantorel::test::HttpResponse::json (
                R"({"ctaText":"Hear the full version","ctaUrl":"https://127.0.0.1:9/full","ctaEnabled":true,"studioEnabled":false})");
        });
    const vantorel::testing::ScopedSiteRoot root (server.getRoot());
    open (false);

    auto* link = childWithId<LinkButton> (*editor, "cta");
    auto* studio = editor->findChildWithID ("studio");
    auto* box = childWithId<juce::ComboBox> (*editor, "oversample");
    ASSERT_NE (link, nullptr);
    ASSERT_TRUE (server.waitForRequests ("/api/plugin/config", 1, uiWaitMs));

    pumpFor (600); // more than two timer ticks

    // Where opening took longer than the hold (a sanitizer build on a loaded machine), the
    // answer is already out; the link's logic before it is covered by the CallToAction tests.
    if (! server.waitForAnswers ("/api/plugin/config", 1, 0))
    {
        EXPECT_FALSE (link->isVisible());
        EXPECT_TRUE (studio->isVisible());
        EXPECT_TRUE (box->isItemEnabled (3));
    }

    answerConfig = true;
    EXPECT_TRUE (pumpUntil ([&] { return link->isVisible(); }));
    EXPECT_EQ (link->getButtonText(), "Hear the full version");
    EXPECT_FALSE (studio->isVisible());
    EXPECT_FALSE (box->isItemEnabled (3)) << "the Studio item stays offered without the Studio";

    // The link is sized to its text and centred in the footer.
    EXPECT_EQ (link->getY(), 574);
    EXPECT_EQ (link->getHeight(), 38);
    EXPECT_NEAR (link->getBounds().getCentreX(), 350, 1);
    EXPECT_LT (link->getWidth(), 652);
}

// Under the sanitizer builds this shows the editor's teardown racing nothing on the audio
// thread and leaving nothing behind.
TEST_F (MachineEditorTest, OpensAndClosesTwentyTimesWhileAudioRuns)
{
    open();
    audio->setAmplitude (0.5f);
    constexpr int openings = 20;
    constexpr int openMs = 50; // a few meter ticks

    for (int i = 0; i < openings; ++i)
    {
        editor.reset();
        editor = openEditorWindow (*processor);
        ASSERT_TRUE (pumpUntil ([this] { return editor->isShowing(); })) << "opening " << i;
        pumpFor (openMs);
    }

    const auto blocksBefore = audio->blocksRun();
    EXPECT_TRUE (pumpUntil ([&] { return audio->blocksRun() > blocksBefore; })) << "audio stopped";
    auto* meter = childWithId<LevelMeter> (*editor, "meters");
    ASSERT_NE (meter, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return meter->input().level > 0.1f; }));
}

} // namespace
} // namespace vantorel::machine
