#pragma once

// Checks every product editor must pass, run against a real editor window by each product's
// editor test.

#include "shared/ui/AnalogKnob.h"
#include "support/EditorWindowRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantorel::test
{

struct KnobExpectation
{
    const char* paramId;
    const char* caption;
};

/** The editor has its fixed size, its header and column controls, and no Studio button. */
inline void expectFixedSizeWithoutStudio (juce::AudioProcessorEditor& editor, int width, int height)
{
    EXPECT_EQ (editor.getWidth(), width);
    EXPECT_EQ (editor.getHeight(), height);
    EXPECT_FALSE (editor.isResizable());

    for (const auto* id : { "oversample", "intbypass", "levelmatch", "meters", "about" })
    {
        auto* child = editor.findChildWithID (id);
        ASSERT_NE (child, nullptr) << id;
        EXPECT_TRUE (child->isVisible()) << id;
    }

    EXPECT_EQ (editor.findChildWithID ("studio"), nullptr);
}

/** Each knob exists with its caption, is linked to its parameter both ways, and shows the
    parameter's text (choice knobs step through the choices). */
inline void expectKnobsBoundBothWays (juce::Component& editor, juce::AudioProcessorValueTreeState& tree,
                                      const std::vector<KnobExpectation>& knobs)
{
    for (const auto& expected : knobs)
    {
        SCOPED_TRACE (expected.paramId);
        auto* knob = childWithId<AnalogKnob> (editor, expected.paramId);
        auto* param = tree.getParameter (expected.paramId);
        ASSERT_NE (knob, nullptr);
        ASSERT_NE (param, nullptr);
        EXPECT_TRUE (knob->isShowing());

        // The caption is the label placed under the knob.
        bool captionFound = false;

        for (auto* child : editor.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == expected.caption)
                captionFound = label->getBottom() > knob->getY() && label->getX() <= knob->getX()
                               && label->getRight() >= knob->getRight();

        EXPECT_TRUE (captionFound) << "no caption " << expected.caption << " under the knob";

        const auto range = param->getNormalisableRange();
        const auto turned = range.convertFrom0to1 (0.75f);
        knob->setValue (turned, juce::sendNotificationSync);
        EXPECT_NEAR (tree.getRawParameterValue (expected.paramId)->load(), range.snapToLegalValue (turned), 1.0e-3);

        const auto automated = range.snapToLegalValue (range.convertFrom0to1 (0.25f));
        param->setValueNotifyingHost (range.convertTo0to1 (automated));
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (knob->getValue() - automated) < 1.0e-3; }))
            << "shows " << knob->getValue() << " instead of " << automated;

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
        {
            EXPECT_EQ (knob->stepCount, choice->choices.size());
            EXPECT_EQ (knob->getTextFromValue (knob->getValue()), choice->getCurrentChoiceName());
        }
        else
        {
            EXPECT_TRUE (knob->getTextFromValue (knob->getValue()).isNotEmpty());
        }
    }
}

/** "Quality" offers "Low", "Medium", "High" for the three oversampling choices: a host change
    shows at the next ticks (out-of-range raw values clamp), a user choice writes one gesture. */
inline void expectThreeQualityChoices (juce::Component& editor, juce::AudioProcessorValueTreeState& tree)
{
    auto* box = childWithId<juce::ComboBox> (editor, "oversample");
    auto* oversample = tree.getParameter ("oversample");
    ASSERT_NE (box, nullptr);
    ASSERT_NE (oversample, nullptr);
    ASSERT_EQ (box->getNumItems(), 3);
    EXPECT_EQ (box->getItemText (0), "Low");
    EXPECT_EQ (box->getItemText (1), "Medium");
    EXPECT_EQ (box->getItemText (2), "High");

    GestureCounter gestures;
    oversample->addListener (&gestures);

    for (const auto index : { 2, 0, 1, 2 })
    {
        oversample->setValueNotifyingHost (oversample->convertTo0to1 ((float) index));
        EXPECT_TRUE (pumpUntil ([&] { return box->getSelectedId() == index + 1; })) << "index " << index;
    }

    EXPECT_EQ (gestures.begins.load(), 0);

    struct Pick
    {
        int itemId;
        float index;
    };

    int gesturesExpected = 0;

    for (const auto pick : { Pick { 1, 0.0f }, Pick { 3, 2.0f }, Pick { 2, 1.0f } })
    {
        box->setSelectedId (pick.itemId, juce::sendNotificationSync);
        ++gesturesExpected;
        EXPECT_EQ (tree.getRawParameterValue ("oversample")->load(), pick.index) << "item " << pick.itemId;
        EXPECT_EQ (gestures.begins.load(), gesturesExpected);
        EXPECT_EQ (gestures.ends.load(), gesturesExpected);
    }

    oversample->removeListener (&gestures);
}

} // namespace vantorel::test
