#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace vantorel
{

/** Identifiers every product has. */
namespace commonParamIds
{
inline constexpr const char* input = "input";
inline constexpr const char* oversample = "oversample";
inline constexpr const char* output = "output";
inline constexpr const char* levelMatch = "levelmatch";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* internalBypass = "intbypass";
} // namespace commonParamIds

/** Builders for the parameter layouts: every identifier carries version hint 1. */
namespace params
{
juce::ParameterID idOf (const char* identifier);

/** The first column of a choice table (its `label`s), in table order. */
template <typename Table>
juce::StringArray labelsOf (const Table& table)
{
    juce::StringArray labels;

    for (const auto& row : table)
        labels.add (row.label);

    return labels;
}

/** A gain in dB over -24..24 in steps of 0.1, default 0. */
std::unique_ptr<juce::AudioParameterFloat> makeGain (const char* identifier, const char* name);

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* identifier,
                                                        const char* name,
                                                        const juce::StringArray& choices,
                                                        int defaultIndex);

/** A switch that starts off. */
std::unique_ptr<juce::AudioParameterBool> makeSwitch (const char* identifier, const char* name);

/** "levelmatch", "bypass" and "intbypass", the switches every product ends its layout with. */
void addFrameSwitches (juce::AudioProcessorValueTreeState::ParameterLayout& layout);
} // namespace params

/** A parameter's raw value as the audio thread reads it: lock-free, and never NaN or infinite
    (a host can push a non-finite value through a parameter's clamps; it reads as the default). */
class RawParameter
{
public:
    RawParameter() = default;

    /** Looks the parameter up; the tree must hold it. */
    RawParameter (juce::AudioProcessorValueTreeState& tree, const char* identifier);

    float load() const noexcept
    {
        const auto value = raw->load (std::memory_order_relaxed);
        return std::isfinite (value) ? value : defaultValue;
    }

    float getDefault() const noexcept { return defaultValue; }

private:
    std::atomic<float>* raw = nullptr;
    float defaultValue = 0.0f;
};

} // namespace vantorel
