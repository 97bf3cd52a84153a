#pragma once

#include "machine/engine/common/DoubleLanes.h"

#include <cmath>
#include <cstdint>

namespace vantorel::machine
{

/** exp, pow and tanh inline and two lanes at a time, for the voicing's per-sample calls: the
    usual reductions (powers of two, the mantissa about 1) and Taylor series carried far enough
    that they agree with the library to a few units in the last place. Arguments outside the
    ranges they are built for (not finite, subnormal, or overflowing) go to the library. */
namespace inlineExpLog
{
namespace detail
{
constexpr double ln2Hi = 6.93147180369123816490e-01; // the upper bits: k * ln2Hi is exact
constexpr double ln2Lo = 1.90821492927058770002e-10;
constexpr double invLn2 = 1.44269504088896338700e+00;
constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to a whole number
constexpr double sqrtHalf = 0.70710678118654752440;

constexpr double inverseFactorial (int n) noexcept
{
    double f = 1.0;

    for (int k = 2; k <= n; ++k)
        f *= k;

    return 1.0 / f;
}

// c[0] + c[1] x + ... + c[n - 1] x^(n - 1) by Estrin's scheme: the low half plus x^h times the
// high half, recursively, so the dependency chain grows with log n rather than n.
template <int n>
inline DoublePair estrin (const double* c, DoublePair x) noexcept
{
    static_assert (n >= 1 && n <= 32);

    if constexpr (n == 1)
        return c[0];
    else
    {
        constexpr int h = n > 16 ? 16 : n > 8 ? 8 : n > 4 ? 4 : n > 2 ? 2 : 1;
        DoublePair xh = x;

        for (int k = 1; k < h; k *= 2)
            xh = xh * xh;

        return estrin<h> (c, x) + xh * estrin<n - h> (c + h, x);
    }
}

template <int numCoefficients>
struct Coefficients
{
    static constexpr int count = numCoefficients;
    double c[numCoefficients]{};
};

// 1 / k! for k = first ... last: the series of e^r from r^first on, divided by r^first.
template <int first, int last>
constexpr Coefficients<last - first + 1> makeExpCoefficients() noexcept
{
    Coefficients<last - first + 1> t;

    for (int k = 0; k < t.count; ++k)
        t.c[k] = inverseFactorial (first + k);

    return t;
}

// 1 / (2k + 1) for k = 0 ... last: atanh (s) / s as a series in s^2.
template <int last>
constexpr Coefficients<last + 1> makeAtanhCoefficients() noexcept
{
    Coefficients<last + 1> t;

    for (int k = 0; k < t.count; ++k)
        t.c[k] = 1.0 / (2 * k + 1);

    return t;
}

template <int first, int last>
inline constexpr auto expCoefficients = makeExpCoefficients<first, last>();

template <int last>
inline constexpr auto atanhCoefficients = makeAtanhCoefficients<last>();

template <const auto& coefficients>
inline DoublePair series (DoublePair x) noexcept
{
    return estrin<coefficients.count> (coefficients.c, x);
}
} // namespace detail

/** e^y in both lanes for |y| <= 700 (|r| <= ln 2 / 2 after the reduction; the next term is
    below 4e-18). */
inline DoublePair expInRange (DoublePair y) noexcept
{
    using namespace detail;
    const DoublePair shift = roundingShift;
    // y / ln 2 rounded to a whole number k, which sits in the low mantissa bits of kShifted.
    const DoublePair kShifted = y * DoublePair (invLn2) + shift;
    const DoublePair k = kShifted - shift;
    const DoublePair r = (y - k * DoublePair (ln2Hi)) - k * DoublePair (ln2Lo);
    const __m128i kBits = _mm_sub_epi64 (_mm_castpd_si128 (kShifted.v), _mm_castpd_si128 (shift.v));
    const __m128i scaleBits = _mm_slli_epi64 (_mm_add_epi64 (kBits, _mm_set1_epi64x (1023)), 52);
    return series<expCoefficients<0, 13>> (r) * DoublePair (_mm_castsi128_pd (scaleBits));
}

/** ln x in both lanes for positive, normal, finite x: x = 2^e m with m in [sqrt 1/2, sqrt 2),
    and ln m = 2 atanh ((m - 1) / (m + 1)), whose series in s^2 <= 0.0295 ends below 3e-17. */
inline DoublePair logOfNormal (DoublePair x) noexcept
{
    using namespace detail;
    const __m128i bits = _mm_castpd_si128 (x.v);
    const __m128i mantissaMask = _mm_set1_epi64x (0x000fffffffffffffll);
    const __m128i one = _mm_castpd_si128 (_mm_set1_pd (1.0));
    DoublePair m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, mantissaMask), one));

    // The biased exponent as a double: its bits under those of 2^52 make 2^52 + e exactly.
    const DoublePair twoTo52 = 4503599627370496.0;
    const __m128i biased = _mm_srli_epi64 (bits, 52);
    DoublePair e = DoublePair (_mm_castsi128_pd (_mm_or_si128 (biased, _mm_castpd_si128 (twoTo52.v)))) -
                   DoublePair (4503599627370496.0 + 1023.0);

    const __m128d above = _mm_cmpgt_pd (m.v, _mm_set1_pd (2.0 * sqrtHalf));
    m = _mm_or_pd (_mm_and_pd (above, (m * DoublePair (0.5)).v), _mm_andnot_pd (above, m.v));
    e = e + DoublePair (_mm_and_pd (above, _mm_set1_pd (1.0)));

    const DoublePair s = (m - DoublePair (1.0)) / (m + DoublePair (1.0));
    const DoublePair logM = DoublePair (2.0) * s * series<atanhCoefficients<10>> (s * s);
    return e * DoublePair (ln2Hi) + (e * DoublePair (ln2Lo) + logM);
}

/** x^p in both lanes for x > 0; lanes outside the ranges above (0, subnormal, huge, not a
    number, or a result beyond e^700) go to std::pow. */
inline DoublePair pow (DoublePair x, DoublePair p) noexcept
{
    constexpr double smallestNormal = 2.2250738585072014e-308;
    constexpr double largestBase = 1.0e300;
    constexpr double largestExponent = 700.0;

    const DoublePair y = p * logOfNormal (x);
    const __m128d inRange =
        _mm_and_pd (_mm_and_pd (_mm_cmpge_pd (x.v, _mm_set1_pd (smallestNormal)),
                                _mm_cmple_pd (x.v, _mm_set1_pd (largestBase))),
                    _mm_cmple_pd (lanes::abs (y).v, _mm_set1_pd (largestExponent)));
    const DoublePair result = expInRange (y);

    if (_mm_movemask_pd (inRange) == 3)
        return result;

    const double lane[] = {result.lane0(), result.lane1()};
    const double base[] = {x.lane0(), x.lane1()};
    const double power[] = {p.lane0(), p.lane1()};
    const int ok = _mm_movemask_pd (inRange);
    double out[2];

    for (int l = 0; l < 2; ++l)
        out[l] = (ok & (1 << l)) != 0 ? lane[l] : std::pow (base[l], power[l]);

    return DoublePair::ofLanes (out[0], out[1]);
}

/** tanh in both lanes: from expm1 (2 |x|) by its series below |x| = 0.55, from e^(2 |x|) up to
    20, and exactly +-1 beyond, where 1 - tanh is far below half a unit in the last place. */
inline DoublePair tanh (DoublePair x) noexcept
{
    using namespace detail;
    const __m128d signMask = _mm_set1_pd (-0.0);
    const DoublePair ax = lanes::abs (x);
    const DoublePair two = 2.0, one = 1.0;
    const DoublePair u = two * ax;

    const __m128d useNear = _mm_cmplt_pd (ax.v, _mm_set1_pd (0.55));
    const __m128d useFar = _mm_cmple_pd (ax.v, _mm_set1_pd (20.0));
    const int nearLanes = _mm_movemask_pd (useNear);

    // expm1 (u) = u (1 + u / 2 + ...), u < 1.1: the term after u^18 / 18! is below 5e-17.
    // Each branch is skipped when no lane needs it.
    DoublePair near = 0.0, far = 0.0;

    if (nearLanes != 0)
    {
        const DoublePair em1 = u * series<expCoefficients<1, 18>> (u);
        near = em1 / (em1 + two);
    }

    // Beyond 20 the exponential is not needed; 20 keeps it in range.
    if (nearLanes != 3)
        far = one - two / (expInRange (two * lanes::min (ax, DoublePair (20.0))) + one);

    const __m128d magnitude = _mm_or_pd (
        _mm_and_pd (useNear, near.v),
        _mm_andnot_pd (useNear, _mm_or_pd (_mm_and_pd (useFar, far.v), _mm_andnot_pd (useFar, one.v))));
    const __m128d signed_ = _mm_or_pd (magnitude, _mm_and_pd (signMask, x.v));
    const __m128d notANumber = _mm_cmpunord_pd (x.v, x.v);
    return _mm_or_pd (_mm_and_pd (notANumber, x.v), _mm_andnot_pd (notANumber, signed_));
}

/** The same for one value: the paired form with both lanes alike, so a channel alone gives
    what it gives in a pair. */
inline double pow (double x, double p) noexcept
{
    return pow (DoublePair (x), DoublePair (p)).lane0();
}

inline double tanh (double x) noexcept
{
    return tanh (DoublePair (x)).lane0();
}

} // namespace inlineExpLog
} // namespace vantorel::machine
