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

/** The settings glide, stepped once per oversampled sample.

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

    /** Sets the smoothers and the blend for an oversampled rate and stops any glide. */
    void prepare (double oversampledRate) noexcept
    {
        coefficient = glideCoefficient (oversampledRate);
        const bool usable = oversampledRate > 0.0 && std::isfinite (oversampledRate);
        blendSteps =
            usable ? std::max (1, static_cast<int> (std::lround (blendSeconds * oversampledRate))) : 1;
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

    /** The settings the stage runs with while the glide is active. */
    const MagnetisationSettings& settingsInForce() const noexcept { return glide.settings(); }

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

    /** One oversampled sample: the share rises while the settings wait for it, the settings
        move toward `target` once it is whole, and it falls once they have arrived. */
    void step (const MagnetisationSettings& target) noexcept
    {
        if (!arrived && blendProgress == blendSteps)
        {
            glide.step (target, coefficient);
            return;
        }

        blendProgress = std::clamp (blendProgress + (arrived ? -1 : 1), 0, blendSteps);
        const double x = static_cast<double> (blendProgress) / blendSteps;
        share = x * x * (3.0 - 2.0 * x);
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
    double coefficient = 0.0; ///< of the smoothers, per oversampled sample
    int blendSteps = 1;       ///< oversampled samples for the share to rise or fall
    int blendProgress = 0;    ///< 0 .. blendSteps
    double share = 0.0;
    bool arrived = true;
    bool active = false;
};

} // namespace vantorel::machine::tapecore
