// The Compressor's editor as a real window on a virtual display, with audio running: its
// controls bound to their parameters, the three Quality choices and the gain-reduction meter
// following the engine.

#include "compressor/VantorelAudioProcessor.h"
#include "shared/ui/GainReductionMeter.h"
#include "support/ProductEditorChecks.h"
#include "support/EditorWindowFixture.h"

#include <gtest/gtest.h>

namespace vantorel::compressor
{
namespace
{
using namespace vantorel::test;

class CompressorEditorTest : public EditorWindowFixture<VantorelAudioProcessor>
{
protected:
    void SetUp() override
    {
        EditorWindowFixture::SetUp();

        if (! IsSkipped())
            open();
    }
};

TEST_F (CompressorEditorTest, OpensAtItsFixedSizeWithoutAStudioButton)
{
    expectFixedSizeWithoutStudio (*editor, 780, 612);
}

TEST_F (CompressorEditorTest, EveryKnobFollowsItsParameterBothWays)
{
    expectKnobsBoundBothWays (*editor, tree(),
                              { { "input", "INPUT GAIN" }, { "output", "OUTPUT" }, { "comppreamp", "PREAMP" },
                                { "compdrive", "TAPE DRIVE" }, { "comppeak", "PEAK REDUCTION" }, { "compratio", "RATIO" },
                                { "compresp", "RESPONSE" }, { "compfocus", "FOCUS" }, { "comptape", "TAPE" },
                                { "compair", "AIR / TONE" }, { "compmix", "MIX" } });

    // The gains read in signed decibels, the ratio with one decimal.
    auto* input = childWithId<juce::Slider> (*editor, "input");
    auto* ratio = childWithId<juce::Slider> (*editor, "compratio");
    ASSERT_NE (input, nullptr);
    ASSERT_NE (ratio, nullptr);
    EXPECT_EQ (input->getTextFromValue (1.5), "+1.5 dB");
    EXPECT_EQ (ratio->getTextFromValue (4.0), "4.0:1");
}

TEST_F (CompressorEditorTest, QualityOffersLowMediumAndHigh)
{
    expectThreeQualityChoices (*editor, tree());
}

TEST_F (CompressorEditorTest, GainReductionMeterFollowsTheEngine)
{
    auto* meter = childWithId<GainReductionMeter> (*editor, "meters");
    ASSERT_NE (meter, nullptr);
    EXPECT_EQ (meter->gainReduction().grLevel, 0.0f);

    // Most peak reduction on a loud tone: the engine reduces, the bar and its hold follow.
    auto* peak = tree().getParameter ("comppeak");
    ASSERT_NE (peak, nullptr);
    peak->setValueNotifyingHost (1.0f);
    audio->setAmplitude (0.7f);
    EXPECT_TRUE (pumpUntil ([&] { return meter->gainReduction().grLevel > 3.0f; }))
        << "shows " << meter->gainReduction().grLevel << " dB, the engine reports "
        << processor->getMeterFeed().gainReduction.load() << " dB";
    EXPECT_GE (meter->gainReduction().grHold, meter->gainReduction().grLevel - 1.0e-3f);

    // In silence the reduction falls back to nothing.
    audio->setAmplitude (0.0f);
    EXPECT_TRUE (pumpUntil ([&] { return meter->gainReduction().grLevel < 0.05f; }))
        << "stays at " << meter->gainReduction().grLevel << " dB";
}

} // namespace
} // namespace vantorel::compressor
