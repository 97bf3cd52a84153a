#pragma once

#include <cmath>

// How the tape core's stages move to new settings after a tone update: a record of settings
// (doubles, listed by a `List`) glides to its targets through two one-pole smoothers in series
// per setting, without a step or a kink. Plain inline code, compiled alike wherever it is inlined.
namespace vantorel::machine::tapecore
{

/** The time constant of each of a glide's smoothers. */
constexpr double glideTimeConstantSeconds = 0.002;

/** A glide's smoothers' coefficient for `stepsPerSecond` steps a second (0 for no usable rate:
    the settings then arrive at once). */
inline double glideCoefficient (double stepsPerSecond) noexcept
{
    return stepsPerSecond > 0.0 && std::isfinite (stepsPerSecond)
               ? std::exp (-1.0 / (glideTimeConstantSeconds * stepsPerSecond))
               : 0.0;
}

/** Whether a tone update from `before` to `after` calls for a glide: a setting changed, and all
    are finite (a value that is not finite applies at once, as it always did). `List::forEach
    (visit, holders...)` calls visit with each setting of the holders. */
template <typename List, typename Settings>
bool callsForGlide (const Settings& before, const Settings& after) noexcept
{
    bool changed = false, finite = true;
    List::forEach (
        [&changed, &finite] (double b, double a)
        {
            changed = changed || b != a;
            finite = finite && std::isfinite (b) && std::isfinite (a);
        },
        before, after);
    return changed && finite;
}

/** The two smoothers of every setting in `Settings`. */
template <typename Settings, typename List>
class SettingsGlide
{
public:
    /** Within this of its target (relative, with 1 as the floor) a setting counts as arrived:
        the last move onto the target is then far too small to hear. */
    static constexpr double arrivedWithin = 1e-7;

    /** Starts at rest on `from`. */
    void start (const Settings& from) noexcept
    {
        first = from;
        inForce = from;
    }

    /** One step toward `target`: the first smoother follows the target, the second (the
        settings in force) the first. */
    void step (const Settings& target, double coefficient) noexcept
    {
        List::forEach (
            [coefficient] (double& s1, double& s2, double t)
            {
                s1 = t + (s1 - t) * coefficient;
                s2 = s1 + (s2 - s1) * coefficient;
            },
            first, inForce, target);
    }

    /** Whether every setting has arrived (or its target is not finite); if so, the settings in
        force become the targets themselves. */
    bool arrive (const Settings& target) noexcept
    {
        bool within = true;
        List::forEach (
            [&within] (double s1, double s2, double t)
            {
                const double reach = arrivedWithin * (1.0 + std::abs (t));
                within = within && !(std::abs (s1 - t) > reach) && !(std::abs (s2 - t) > reach);
            },
            first, inForce, target);

        if (within)
            start (target);
        return within;
    }

    const Settings& settings() const noexcept { return inForce; }

private:
    Settings first;   ///< the first smoother's settings
    Settings inForce; ///< the second's: the settings in force
};

} // namespace vantorel::machine::tapecore
