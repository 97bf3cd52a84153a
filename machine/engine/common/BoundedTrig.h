#pragma once

namespace vantorel::machine
{

/** sin and cos for arguments known to lie in a short range, as Taylor polynomials carried far
    enough that the truncation stays below a unit in the last place: no range reduction and no
    library call, and the same template serves a double and a DoublePair (whose lanes then give,
    bit for bit, the double's results). */
namespace boundedTrig
{
namespace detail
{
constexpr double inverseFactorial (int n) noexcept
{
    double f = 1.0;

    for (int k = 2; k <= n; ++k)
        f *= k;

    return 1.0 / f;
}

// The Taylor coefficient of x^power in sin (odd powers) or cos (even powers).
constexpr double taylorCoefficient (int power) noexcept
{
    return (power / 2) % 2 == 0 ? inverseFactorial (power) : -inverseFactorial (power);
}

// Horner in x^2 over the terms from x^firstPower to x^lastPower, divided by x^firstPower.
template <int firstPower, int lastPower, typename T>
inline T series (T x2) noexcept
{
    constexpr double c = taylorCoefficient (firstPower);

    if constexpr (firstPower >= lastPower)
        return T (c);
    else
        return T (c) + x2 * series<firstPower + 2, lastPower> (x2);
}
} // namespace detail

/** sin (x) for 0 <= x <= pi / 2 (the next term, x^23 / 23!, is below 1.3e-18 there). */
template <typename T>
inline T sinToQuarterTurn (T x) noexcept
{
    return x * detail::series<1, 21> (x * x);
}

/** sin (x) for |x| <= pi / 12 (the next term is below 2e-21). */
template <typename T>
inline T sinToTwelfthTurn (T x) noexcept
{
    return x * detail::series<1, 13> (x * x);
}

/** cos (x) for |x| <= pi / 12 (the next term is below 1e-19). */
template <typename T>
inline T cosToTwelfthTurn (T x) noexcept
{
    return detail::series<0, 12> (x * x);
}

} // namespace boundedTrig
} // namespace vantorel::machine
