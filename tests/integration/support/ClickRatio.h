#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vantorel::integration
{

/** Where a change's click ratio looks, in ms around the change: its largest sample-to-sample
    step from just before the change to about 50 ms after it, against the largest step of the
    steady output around it, the 160 ms before the change and 60 to 250 ms after it. The change's
    window reaches the steady one, so that no step falls between them (a 60 ms ramp that steps
    as it ends does so there). */
struct ClickWindows
{
    static constexpr double changeFromMs = -1.0;
    static constexpr double changeToMs = 60.0;
    static constexpr double steadyBeforeMs = 160.0;
    static constexpr double steadyAfterFromMs = 60.0;
    static constexpr double steadyAfterToMs = 250.0;
};

/** The click ratio of a change at sample `changeAt` of a render (every channel): 1 for a change
    that steps no more than the steady signal does, the size of a click over the signal's own
    steepest step otherwise. The render must hold the steady windows; infinity for a step out of
    a steady silence. */
double clickRatio (const juce::AudioBuffer<float>& output, int changeAt, double sampleRate);

/** The fewest samples between two changes of one render whose windows must not overlap. */
int clickWindowsSpan (double sampleRate);

} // namespace vantorel::integration
