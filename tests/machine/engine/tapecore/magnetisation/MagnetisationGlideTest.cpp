#include "machine/engine/tapecore/magnetisation/MagnetisationGlide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// The glide of the magnetisation stage's settings: the two-sub-step share rises before anything
// moves, the settings move without a step, bending only a little from one call to the next, land
// exactly on their targets, and the share falls back before the glide ends.
namespace vantorel::machine::tapecore
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int samplesPerCall = 8;
constexpr double oversampledRate = sampleRate * samplesPerCall;
constexpr double tauCalls = glideTimeConstantSeconds * sampleRate;

MagnetisationSettings settingsAt (double drive)
{
    MagnetisationSettings s;
    s.inputGain = std::pow (10.0, drive / 20.0);
    s.biasAmplitude = 0.28 + 0.01 * drive;
    s.satMagnetisation = 1.0 - 0.002 * drive;
    s.domainShape = 0.4 - 0.003 * drive;
    s.coupling = 0.005 + 0.0001 * drive;
    s.pinning = 0.14 + 0.001 * drive;
    s.reversibility = 0.16 - 0.002 * drive;
    s.modDepth = drive / 12.0;
    return s;
}

/** One setting's course through a glide, sample by sample, with the share beside it. */
struct Course
{
    std::vector<double> bias, share;
    bool ended = false;
};

Course follow (MagnetisationGlide& glide, const MagnetisationSettings& target, int maxCalls)
{
    Course c;
    for (int call = 0; call < maxCalls && !c.ended; ++call)
    {
        glide.beginCall (target);
        for (int i = 0; i < samplesPerCall; ++i)
        {
            c.bias.push_back (glide.step().biasAmplitude);
            c.share.push_back (glide.twoStepShare());
        }
        c.ended = glide.finishCall (target);
    }
    return c;
}

double largestStep (const std::vector<double>& v, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    for (std::size_t n = std::max<std::size_t> (from, 1); n < to; ++n)
        largest = std::max (largest, std::abs (v[n] - v[n - 1]));
    return largest;
}

double largestKink (const std::vector<double>& v, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    for (std::size_t n = std::max<std::size_t> (from, 2); n < to; ++n)
        largest = std::max (largest, std::abs (v[n] - 2.0 * v[n - 1] + v[n - 2]));
    return largest;
}

TEST (MagnetisationGlide, BlendsInMovesWithoutAStepArrivesExactlyAndBlendsOut)
{
    MagnetisationGlide glide;
    glide.prepare (sampleRate, samplesPerCall);
    const MagnetisationSettings before = settingsAt (0.0), after = settingsAt (12.0);
    glide.retarget (before, after);
    ASSERT_TRUE (glide.isActive());

    const Course c = follow (glide, after, 48000);
    ASSERT_TRUE (c.ended);
    EXPECT_FALSE (glide.isActive());
    EXPECT_EQ (glide.twoStepShare(), 0.0);

    // The share rises to whole along a smoothstep while the settings hold their old values.
    const auto blend =
        static_cast<std::size_t> (std::lround (MagnetisationGlide::blendSeconds * oversampledRate));
    for (std::size_t n = 0; n < blend; ++n)
    {
        ASSERT_EQ (c.bias[n], before.biasAmplitude) << n;
        ASSERT_GT (c.share[n], n == 0 ? 0.0 : c.share[n - 1]) << n;
    }
    EXPECT_EQ (c.share[blend - 1], 1.0);

    // Then the settings move, every sample a little: two smoothers of time constant tau never move
    // more than 1/(e tau) of the change per second, and their speed changes by at most 1/tau of
    // it from one call to the next (within a call the settings go in a straight line).
    const double perCall = (after.biasAmplitude - before.biasAmplitude) / tauCalls;
    EXPECT_LT (largestStep (c.bias, blend, c.bias.size()),
               perCall / (std::exp (1.0) * samplesPerCall) * 1.01);
    EXPECT_LT (largestKink (c.bias, blend - 1, c.bias.size()), perCall / (tauCalls * samplesPerCall) * 1.01);

    // They land on the targets exactly, before the share falls back to 0 along the smoothstep.
    const std::size_t last = c.bias.size() - 1;
    EXPECT_EQ (c.bias[last], after.biasAmplitude);
    EXPECT_EQ (c.share[last], 0.0);
    for (std::size_t n = last - blend + 1; n <= last; ++n)
    {
        ASSERT_EQ (c.bias[n], after.biasAmplitude) << n;
        ASSERT_LT (c.share[n], c.share[n - 1]) << n;
    }

    // Within a few dozen time constants.
    EXPECT_LT (static_cast<double> (c.bias.size()), 40.0 * tauCalls * samplesPerCall);
}

TEST (MagnetisationGlide, NewTargetsOnTheWayBendTheCourseWithoutAStep)
{
    MagnetisationGlide glide;
    glide.prepare (sampleRate, samplesPerCall);
    glide.retarget (settingsAt (0.0), settingsAt (12.0));

    // Halfway, a tone update turns the glide round; shortly before it ends, another one comes.
    Course first = follow (glide, settingsAt (12.0), 100);
    ASSERT_FALSE (first.ended);
    glide.retarget (settingsAt (12.0), settingsAt (-6.0));
    const Course second = follow (glide, settingsAt (-6.0), 48000);
    ASSERT_TRUE (second.ended);
    EXPECT_EQ (second.bias.back(), settingsAt (-6.0).biasAmplitude);

    std::vector<double> bias = first.bias;
    bias.insert (bias.end(), second.bias.begin(), second.bias.end());
    const double perCall = (settingsAt (12.0).biasAmplitude - settingsAt (-6.0).biasAmplitude) / tauCalls;
    // As smooth as one glide over the whole span (the turn adds the speed it had, hence the
    // margin on the bend), where a step would move by the span at once.
    EXPECT_LT (largestStep (bias, 0, bias.size()), perCall / (std::exp (1.0) * samplesPerCall) * 1.01);
    EXPECT_LT (largestKink (bias, 0, bias.size()), perCall / (tauCalls * samplesPerCall) * 1.5);
    // The share stayed whole while the settings turned round.
    for (std::size_t n = first.share.size() - 1; n < first.share.size() + 8; ++n)
        EXPECT_EQ (n < first.share.size() ? first.share[n] : second.share[n - first.share.size()], 1.0) << n;
}

TEST (MagnetisationGlide, NoChangeOrAValueThatIsNotFiniteStartsNone)
{
    MagnetisationGlide glide;
    glide.prepare (sampleRate, samplesPerCall);

    glide.retarget (settingsAt (3.0), settingsAt (3.0));
    EXPECT_FALSE (glide.isActive());

    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        MagnetisationSettings target = settingsAt (3.0);
        target.pinning = bad;
        glide.retarget (settingsAt (0.0), target);
        EXPECT_FALSE (glide.isActive()) << bad;
        glide.retarget (target, settingsAt (0.0));
        EXPECT_FALSE (glide.isActive()) << bad;
    }

    // A glide stopped (by a reset) is over at once, the targets in force.
    glide.retarget (settingsAt (0.0), settingsAt (3.0));
    ASSERT_TRUE (glide.isActive());
    glide.beginCall (settingsAt (3.0));
    glide.step();
    glide.stop();
    EXPECT_FALSE (glide.isActive());
    EXPECT_EQ (glide.twoStepShare(), 0.0);
}

} // namespace
} // namespace vantorel::machine::tapecore
