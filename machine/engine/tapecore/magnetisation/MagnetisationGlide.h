#pragma once

#include "machine/engine/tapecore/SettingsGlide.h"

#include <algorithm>
#include <cmath>

// The magnetisation stage's settings moving to new values sample by sample. The bias tone keeps
// the tape cycling round a loop at the oversampled rate, far above the audio band, and the
// decimators remove it; a setting that steps at once (a tone update, once per chunk) reshapes
// that loop from one sample to the next, and the step comes through as a click even in silence.
// Glided at the oversampled rate, the loop changes slowly and stays in the decimators' stop band.
namespace vantorel::machine::tapecore
{

/** The settings of the magnetisation stage that scale its field or shape its loop: the ones a
    tone update moves and the glide carries. */
struct MagnetisationSettings
{
    double inputGain = 1.0;
    double biasAmplitude = 0.0;
    double satMagnetisation = 1.0, domainShape = 0.4, coupling = 0.005, pinning = 0.14, reversibility = 0.16;
    double over = 0.0, under = 0.0;                ///< the character above and below 100, 0..1
    double holdThreshold = 0.06, holdWeight = 0.0; ///< the bias' hold (a weight of 0: none)
    double modDepth = 0.0, levelCompDepth = 0.0, toneDepth = 0.0;

    /** Calls visit (the setting in each holder...) for every setting. */
    template <typename Visit, typename... Holders>
    static void forEach (Visit&& visit, Holders&... h) noexcept
    {
        visit (h.inputGain...);
        visit (h.biasAmplitude...);
        visit (h.satMagnetisation...);
        visit (h.domainShape...);
        visit (h.coupling...);
        visit (h.pinning...);
        visit (h.reversibility...);
        visit (h.over...);
        visit (h.under...);
        visit (h.holdThreshold...);
        visit (h.holdWeight...);
        visit (h.modDepth...);
        visit (h.levelCompDepth...);
        visit (h.toneDepth...);
    }
};

/** The settings glide. Its smoothers move once per call; the settings in force go from one call's
    point to the next in a straight line over the call's oversampled samples.

    The hysteresis takes two sub-steps where the field changes by more than a step size, one
    otherwise; as the bias' swing or the step size glides, a step of the bias' cycle would
    switch from one to two at once, a step in the loop again. So the glide first blends every
    one-sub-step step into its two-sub-step result (twoStepShare rises from 0 to 1 along a
    smoothstep while the settings hold), then moves the settings, and once they have arrived
    blends back to the rule; the glide ends with the share at 0. */
class MagnetisationGlide
{
public:
    /** How long the two-sub-step share takes to rise or fall. */
    static constexpr double blendSeconds = 0.001;

    /** Sets the smoothers for the host rate and the blend for `stepsPerCall` oversampled samples
        per call, and stops any glide. */
    void prepare (double sampleRate, int stepsPerCall) noexcept
    {
        coefficient = glideCoefficient (sampleRate);
        steps = std::max (stepsPerCall, 1);
        const double blend = blendSeconds * sampleRate * steps;
        blendSteps = blend >= 1.0 && std::isfinite (blend) ? static_cast<int> (std::lround (blend)) : 1;
        stop();
    }

    /** Ends any glide at once: the settings in force are the targets again. */
    void stop() noexcept
    {
        active = false;
        arrived = true;
        blendProgress = 0;
        share = 0.0;
    }

    bool isActive() const noexcept { return active; }

    /** The share of the two-sub-step result in a step that the rule takes in one. */
    double twoStepShare() const noexcept { return share; }

    /** A tone update moved the targets from `before` to `after`. A glide under way heads for the
        new targets; otherwise one starts from `before` (see callsForGlide). */
    void retarget (const MagnetisationSettings& before, const MagnetisationSettings& after) noexcept
    {
        const bool calls = callsForGlide<MagnetisationSettings> (before, after);
        if (active)
        {
            arrived = arrived && !calls;
            return;
        }

        if (calls)
        {
            glide.start (before);
            active = true;
            arrived = false;
        }
    }

    /** Before a call's samples: the settings move toward `target` once the share is whole. */
    void beginCall (const MagnetisationSettings& target) noexcept
    {
        from = glide.settings();
        if (!arrived && blendProgress == blendSteps)
            glide.step (target, coefficient);
        const MagnetisationSettings& to = glide.settings();
        MagnetisationSettings::forEach ([] (double& d, double f, double t) { d = f - t; }, change, from, to);
        stepInCall = 0;
    }

    /** The next oversampled sample's settings; the share rises while the settings wait for it
        and falls once they have arrived. */
    const MagnetisationSettings& step() noexcept
    {
        if (arrived || blendProgress < blendSteps)
        {
            blendProgress = std::clamp (blendProgress + (arrived ? -1 : 1), 0, blendSteps);
            const double x = static_cast<double> (blendProgress) / blendSteps;
            share = x * x * (3.0 - 2.0 * x);
        }

        // What remains of the way from the call's start: exactly none at its last sample.
        stepInCall = std::min (stepInCall + 1, steps);
        const double remaining = static_cast<double> (steps - stepInCall) / steps;
        MagnetisationSettings::forEach ([remaining] (double& s, double t, double d)
                                        { s = t + d * remaining; },
                                        now, glide.settings(), change);
        return now;
    }

    /** At the end of a call: settings within reach of `target` take it exactly, and the glide
        ends once they have and the share is back at 0. Returns whether it ended. */
    bool finishCall (const MagnetisationSettings& target) noexcept
    {
        if (!arrived && blendProgress == blendSteps)
            arrived = glide.arrive (target);

        if (arrived && blendProgress == 0)
        {
            stop();
            return true;
        }
        return false;
    }

private:
    SettingsGlide<MagnetisationSettings, MagnetisationSettings> glide;
    MagnetisationSettings from;   ///< in force at the end of the last call
    MagnetisationSettings change; ///< from less the point this call goes to
    MagnetisationSettings now;    ///< in force at the current sample
    double coefficient = 0.0;     ///< of the smoothers, per call
    int steps = 1;                ///< oversampled samples per call
    int stepInCall = 0;
    int blendSteps = 1; ///< oversampled samples for the share to rise or fall
    int blendProgress = 0;
    double share = 0.0;
    bool arrived = true;
    bool active = false;
};

} // namespace vantorel::machine::tapecore
