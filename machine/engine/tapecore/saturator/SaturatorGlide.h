#pragma once

#include "machine/engine/tapecore/SettingsGlide.h"
#include "machine/engine/tapecore/TapeCoreCoefficients.h"

// The record saturator's coefficients moving to new values call by call after a tone update. At
// once, a new drive reshapes the curve from one sample to the next, a step in a signal passing
// through; glided, it changes by a small part of the change at each call, within what the signal
// itself does from one sample to the next.
namespace vantorel::machine::tapecore
{

/** Lists the saturator's coefficients for a glide. */
struct SaturatorCoefficientList
{
    template <typename Visit, typename... Holders>
    static void forEach (Visit&& visit, Holders&... h) noexcept
    {
        visit (h.drive0...);
        visit (h.depth0...);
        visit (h.curveScale...);
        visit (h.blend0...);
        visit (h.bias0...);
        visit (h.biasTrack...);
        visit (h.softenDepth...);
        visit (h.outScale...);
        visit (h.splitCoeff...);
        visit (h.env1Attack...);
        visit (h.env1Release...);
        visit (h.smoothCoeff...);
        visit (h.kneeDepth...);
        visit (h.wetMix...);
        visit (h.lowCoeff...);
        visit (h.lowGain...);
        visit (h.env2Attack...);
        visit (h.env2Release...);
        visit (h.compDepth...);
    }
};

/** The coefficients' glide, stepped once per call (the saturator works out its drive once per
    call). */
class SaturatorGlide
{
public:
    /** Sets the smoothers for the host rate (calls per second) and stops any glide. */
    void prepare (double sampleRate) noexcept
    {
        coefficient = glideCoefficient (sampleRate);
        stop();
    }

    void stop() noexcept { active = false; }

    bool isActive() const noexcept { return active; }

    /** The coefficients the saturator runs with while the glide is active. */
    const SaturatorCoeffs& coefficientsInForce() const noexcept { return glide.settings(); }

    /** A tone update moved the targets from `before` to `after`: a glide under way heads for
        the new targets; otherwise one starts from `before` (see callsForGlide). */
    void retarget (const SaturatorCoeffs& before, const SaturatorCoeffs& after) noexcept
    {
        if (!active && callsForGlide<SaturatorCoefficientList> (before, after))
        {
            glide.start (before);
            active = true;
        }
    }

    /** One call's move toward `target`; the glide ends on the targets once they are reached. */
    void step (const SaturatorCoeffs& target) noexcept
    {
        glide.step (target, coefficient);
        active = !glide.arrive (target);
    }

private:
    SettingsGlide<SaturatorCoeffs, SaturatorCoefficientList> glide;
    double coefficient = 0.0; ///< of the smoothers, per call
    bool active = false;
};

} // namespace vantorel::machine::tapecore
