/*
 * A GoogleTest fixture template that builds a Processor, optionally runs an AudioRunner feeding it
 * audio, and opens its editor as a real window. The display is set up once per suite, and any
 * non-empty problem text it returns skips every test of that suite. A test calls open() before
 * anything else. tree(), parameter() and rawValue() then read the processor's parameter state.
 * TearDown destroys the editor, the audio thread and the processor, in that order.
 */
#pragma once

#include "support/EditorWindowRig.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vantorel::test
{

/** A product's editor as a real window on the process's virtual display, with the host's
    audio thread optionally running; skips the test when no display can be had. */
template <typename Processor>
class EditorWindowFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { displayProblem = useProcessVirtualDisplay(); }

    void SetUp() override
    {
        if (! displayProblem.empty())
            GTEST_SKIP() << displayProblem;
    }

    void open (bool withAudio = true)
    {
        processor = std::make_unique<Processor>();

        if (withAudio)
        {
            // The processor is prepared with the same rate and block size the runner will feed it,
            // before the runner's thread makes its first processBlock call.
            processor->prepareToPlay (rigSampleRate, rigBlockSize);
            audio = std::make_unique<AudioRunner> (*processor);
        }

        editor = openEditorWindow (*processor);
        // A fatal assertion here only returns from open(); the calling test keeps running unless
        // it checks for the failure.
        ASSERT_TRUE (pumpUntil ([this] { return editor->isShowing(); })) << "the editor window never showed";
    }

    void TearDown() override
    {
        // The editor goes first because it refers to the processor. The runner's destructor joins
        // the thread that calls processBlock, so the processor is freed only after that thread has
        // stopped.
        editor.reset();
        audio.reset();
        processor.reset();
    }

    juce::AudioProcessorValueTreeState& tree() { return processor->getParameterTree(); }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = tree().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    float rawValue (const char* id) { return tree().getRawParameterValue (id)->load(); }

    static inline std::string displayProblem;
    std::unique_ptr<Processor> processor;
    std::unique_ptr<AudioRunner> audio;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

} // namespace vantorel::test
