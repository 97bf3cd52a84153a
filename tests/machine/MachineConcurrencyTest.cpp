#include "ProcessorTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace vantorel::machine
{
namespace
{
// Audio blocks run on one thread while another changes parameters (the oversampling among
// them, which rebuilds engines in the background), calls reset and saves and restores the
// state; between rounds the host stops the audio and prepares again with other settings. The
// host turns offline rendering on and off every few blocks, as LV2 freewheeling may: offline,
// the audio thread waits for the builder.
// Run under ThreadSanitizer and AddressSanitizer this shows no race, no leaked engine and no crash.
TEST (MachineConcurrency, AudioControlAndBuilderThreadsShareTheProcessorSafely)
{
    testing::ProcessorRig rig;
    auto& processor = rig.processor;

    struct Preparation
    {
        double rate;
        int blockSize;
    };

    const Preparation preparations[] { { 48000.0, 256 }, { 44100.0, 64 }, { 96000.0, 512 }, { 32000.0, 0 }, { 48000.0, 1024 } };
    std::atomic<long> blocksProcessed { 0 };

    for (const auto& preparation : preparations)
    {
        rig.prepare (preparation.rate, preparation.blockSize);

        std::atomic<bool> running { true };

        std::thread audio ([&] {
            juce::AudioBuffer<float> block (2, 300); // longer than some prepared sizes, shorter than others
            juce::MidiBuffer midi;
            float phase = 0.0f;

            for (int blocks = 0; running.load(); ++blocks)
            {
                processor.setNonRealtime (blocks / 8 % 2 == 1);

                for (int i = 0; i < block.getNumSamples(); ++i, phase += 0.05f)
                    for (int c = 0; c < 2; ++c)
                        block.setSample (c, i, 0.5f * std::sin (phase + static_cast<float> (c)));

                processor.processBlock (block, midi);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        ASSERT_TRUE (std::isfinite (block.getSample (c, i)));

                blocksProcessed.fetch_add (1);
            }
        });

        std::thread control ([&] {
            std::mt19937 random (1234);
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (400);

            for (int step = 0; std::chrono::steady_clock::now() < end; ++step)
            {
                rig.set ("oversample", static_cast<float> (step % 2));
                rig.set ("preamp", static_cast<float> (random() % 9));
                rig.set ("wowflutter", static_cast<float> (random() % 7));
                rig.set ("output", static_cast<float> (random() % 13) - 6.0f);
                rig.set ("intbypass", static_cast<float> (random() % 2));

                if (step % 5 == 0)
                    processor.reset();

                if (step % 7 == 0)
                {
                    juce::MemoryBlock state;
                    processor.getStateInformation (state);
                    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (random() % 40));
            }
        });

        control.join();
        running = false;
        audio.join();
        processor.setNonRealtime (false);
        processor.releaseResources();
    }

    EXPECT_GT (blocksProcessed.load(), 0);
}

} // namespace
} // namespace vantorel::machine
