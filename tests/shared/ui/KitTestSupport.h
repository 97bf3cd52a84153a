/*
 * Helpers shared by the kit tests. TreeHost is a minimal AudioProcessor that exists only to own an
 * AudioProcessorValueTreeState, because the tree needs a processor to attach to. Every other
 * override gives an empty or fixed answer, so no audio, state or editor work ever happens.
 * closeColour compares pixels with a per-channel tolerance, which lets drawing checks absorb
 * antialiasing and gradient rounding.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vantorel::test
{

/** The smallest processor that owns a parameter tree, for kit pieces that take a tree: a
    float "gain" (-24..24 dB), a three-way choice "mode" (A, B, C) and a switch "flag". */
class TreeHost : public juce::AudioProcessor
{
public:
    // The tree is built in the initialiser list with no undo manager. Defaults are 0 dB, choice
    // index 0 ("A") and false, and every parameter ID has version 1.
    TreeHost()
        : tree (*this, nullptr, "PARAMS",
                { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                               juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f),
                  std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode",
                                                                juce::StringArray { "A", "B", "C" }, 0),
                  std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "flag", 1 }, "Flag", false) })
    {
    }

    // Public, so tests can hand it straight to kit pieces that take a tree.
    juce::AudioProcessorValueTreeState tree;

    const juce::String getName() const override { return "TreeHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // Returns no editor, and hasEditor agrees, so hosts never try to open one.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // Reports one program that can't be switched or renamed.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** ARGB channels differ by at most the tolerance. */
inline bool closeColour (juce::Colour a, juce::Colour b, int tolerance)
{
    // All four channels are checked separately with an inclusive bound. A tolerance of 0 demands
    // an exact match, and 255 accepts any colour.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

} // namespace vantorel::test
