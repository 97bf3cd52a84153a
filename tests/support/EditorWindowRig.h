/*
 * Helpers for driving an editor like a host does. AudioRunner's constructor starts a thread that
 * fills a stereo buffer with a 1 kHz sine at the current amplitude, calls processBlock and sleeps
 * about one block's length. It repeats this until the destructor clears its flag and joins the
 * thread. openEditorWindow turns the editor into a titled desktop window. childWithId looks a
 * child up by component ID and type. GestureCounter tallies a parameter's gesture begin and end
 * callbacks.
 */
#pragma once

#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace vantorel::test
{

constexpr double rigSampleRate = 48000.0;
constexpr int rigBlockSize = 512;

/** A host's audio thread: feeds the processor blocks of a sine at a settable amplitude, paced
    roughly at real time, until stopped. */
class AudioRunner
{
public:
    explicit AudioRunner (juce::AudioProcessor& p) : processor (p)
    {
        // The thread starts only after every member is initialised, so run() sees running as true
        // and blocks as 0.
        thread = std::thread ([this] { run(); });
    }

    ~AudioRunner()
    {
        // The loop sees this at its next check, so the join waits for at most one processBlock
        // call plus one sleep.
        running = false;
        thread.join();
    }

    void setAmplitude (float a) noexcept { amplitude = a; }
    int blocksRun() const noexcept { return blocks; }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, rigBlockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        // Gives 2π·1000/48000 radians per sample, a 1 kHz tone. Phase keeps growing and is never
        // wrapped.
        const auto step = juce::MathConstants<double>::twoPi * 1000.0 / rigSampleRate;
        // 1000·512/48000 = 10.67 ms truncates to 10, so blocks come slightly faster than real
        // time, less the time spent processing.
        const auto blockMs = (int) (1000.0 * rigBlockSize / rigSampleRate);

        while (running)
        {
            // Read once per block, so each block has a single level; a setAmplitude call from
            // another thread shows from the next block on.
            const auto a = amplitude.load();

            for (int i = 0; i < rigBlockSize; ++i, phase += step)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, a * (float) std::sin (phase));

            processor.processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (blockMs));
        }
    }

    juce::AudioProcessor& processor;
    std::atomic<float> amplitude { 0.0f };
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

/** Opens the editor as a real top-level window on the test's virtual display. */
inline std::unique_ptr<juce::AudioProcessorEditor> openEditorWindow (juce::AudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    // Showing is asynchronous, so callers must pump messages until isShowing() is true, as the
    // fixture does.
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    return editor;
}

template <typename ComponentType>
ComponentType* childWithId (juce::Component& parent, const juce::String& id)
{
    // A missing child and a child of another type both give nullptr.
    return dynamic_cast<ComponentType*> (parent.findChildWithID (id));
}

/** Counts the host gestures of one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    // Begins and ends are counted separately, so a test can check that each gesture was both
    // opened and closed.
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends) += 1; }

    std::atomic<int> begins { 0 }, ends { 0 };
};

} // namespace vantorel::test
