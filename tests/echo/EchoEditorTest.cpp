// The Echo's editor as a real window on a virtual display, with audio running: its controls
// bound to their parameters, the three Quality choices and the echo time greyed while synced.

#include "echo/VantorelAudioProcessor.h"
#include "echo/VantorelAudioProcessorEditor.h"
#include "support/ProductEditorChecks.h"
#include "support/EditorWindowFixture.h"

#include <gtest/gtest.h>

namespace vantorel::echo
{
namespace
{
using namespace vantorel::test;

// SetUp opens the editor in a window unless the base fixture skipped the test, so each test can
// use editor and tree() directly.
class EchoEditorTest : public EditorWindowFixture<VantorelAudioProcessor>
{
protected:
    void SetUp() override
    {
        EditorWindowFixture::SetUp();

        if (! IsSkipped())
            open();
    }

    // Searches only the editor's direct children, by exact text; returns null when none matches,
    // which the tests assert against before use.
    juce::Label* captionOf (const juce::String& text)
    {
        for (auto* child : editor->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
                return label;

        return nullptr;
    }
};

TEST_F (EchoEditorTest, OpensAtItsFixedSizeWithoutAStudioButton)
{
    expectFixedSizeWithoutStudio (*editor, 940, 612);
}

TEST_F (EchoEditorTest, EveryKnobFollowsItsParameterBothWays)
{
    // Each pair is a parameter ID and the caption shown with its knob.
    expectKnobsBoundBothWays (*editor, tree(),
                              { { "input", "INPUT GAIN" }, { "output", "OUTPUT" }, { "echotime", "ECHO TIME" },
                                { "echosync", "SYNC" }, { "echofeedback", "FEEDBACK" }, { "echomix", "MIX" },
                                { "echocharacter", "CHARACTER" }, { "echodrive", "RECORD DRIVE" }, { "echotone", "TONE" },
                                { "echowow", "DETUNE" }, { "echowowrate", "DETUNE SPEED" }, { "echocomp", "TAPE COMP" },
                                { "echoduck", "DUCKING" }, { "echoheads", "HEADS" } });
}

TEST_F (EchoEditorTest, QualityOffersLowMediumAndHigh)
{
    expectThreeQualityChoices (*editor, tree());
}

TEST_F (EchoEditorTest, EchoTimeIsGreyedWhileSyncedAndKeepsItsValue)
{
    auto* time = childWithId<juce::Slider> (*editor, "echotime");
    auto* caption = captionOf ("ECHO TIME");
    auto* sync = dynamic_cast<juce::AudioParameterChoice*> (tree().getParameter ("echosync"));
    ASSERT_NE (time, nullptr);
    ASSERT_NE (caption, nullptr);
    ASSERT_NE (sync, nullptr);
    // More than two choices are needed: index 0 serves as Free below, and the loop syncs to
    // division 1 and to the last one, which would be the same with only two.
    ASSERT_GT (sync->choices.size(), 2);

    const auto freeTime = tree().getRawParameterValue ("echotime")->load();
    EXPECT_TRUE (time->isEnabled());
    EXPECT_EQ (time->getAlpha(), 1.0f);

    // Each pass syncs, then returns to Free, so the next pass starts from an enabled knob at full
    // alpha.
    for (const auto division : { 1, sync->choices.size() - 1 })
    {
        SCOPED_TRACE (sync->choices[division]);
        sync->setValueNotifyingHost (sync->convertTo0to1 ((float) division));
        // The greying follows the parameter change asynchronously, so the message loop is pumped
        // until the slider reports disabled instead of being checked at once.
        EXPECT_TRUE (pumpUntil ([&] { return ! time->isEnabled(); })) << "still enabled while synced";
        EXPECT_FLOAT_EQ (time->getAlpha(), VantorelAudioProcessorEditor::greyedAlpha);
        EXPECT_FLOAT_EQ (caption->getAlpha(), VantorelAudioProcessorEditor::greyedAlpha);
        EXPECT_TRUE (caption->isEnabled()) << "the caption is dimmed, not disabled";
        // Syncing must leave the stored free time untouched, so the same time is back when Free is
        // chosen again.
        EXPECT_EQ (tree().getRawParameterValue ("echotime")->load(), freeTime);

        sync->setValueNotifyingHost (sync->convertTo0to1 (0.0f)); // "Free"
        EXPECT_TRUE (pumpUntil ([&] { return time->isEnabled(); })) << "not restored at Free";
        EXPECT_EQ (time->getAlpha(), 1.0f);
        EXPECT_EQ (caption->getAlpha(), 1.0f);
        EXPECT_EQ (tree().getRawParameterValue ("echotime")->load(), freeTime);
    }

    // Restored, the knob sets the time again.
    const auto range = tree().getParameter ("echotime")->getNormalisableRange();
    // sendNotificationSync pushes the value through the slider's binding at once, so the parameter
    // can be read straight after.
    time->setValue (range.convertFrom0to1 (0.6f), juce::sendNotificationSync);
    EXPECT_NE (tree().getRawParameterValue ("echotime")->load(), freeTime);
}

} // namespace
} // namespace vantorel::echo
