// Four samples per vector.
#include "machine/engine/tapecore/saturator/SaturatorRunKernels.h"

#include "machine/engine/common/InlineExpLog.h"
#include "machine/engine/tapecore/saturator/SaturatorCurvePoint.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"

#include <cmath>
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2,fma")

// The saturator's arithmetic is instantiated here for FourLanes alone.
#include "machine/engine/tapecore/saturator/SaturatorMaths.h"

namespace vantorel::machine
{
namespace
{
using namespace tapecore;

inline __m256d splat4 (double v) noexcept
{
    return _mm256_set1_pd (v);
}

/** Four doubles, one sample per lane, with the arithmetic SaturatorMaths.h asks for: each
    operation is the scalar one in every lane. */
struct FourLanes
{
    // Holds one sample per lane, with lane 0 at the lowest address of a load.
    __m256d v;

    // This constructor and the next are implicit, so the templates' V (3.0)-style constants and
    // the run values broadcast into all four lanes.
    FourLanes (__m256d x) noexcept
        : v (x)
    {
    }
    FourLanes (double x) noexcept
        : v (_mm256_set1_pd (x))
    {
    }
    // The load is unaligned because callers pass x + i and similar pointers that step by four
    // doubles into the run's arrays.
    static FourLanes load (const double* p) noexcept { return _mm256_loadu_pd (p); }
};

// Each operator is the single IEEE operation in every lane, rounded as the scalar one is. That is
// why each lane matches the double instantiation bit for bit.
inline FourLanes operator+ (FourLanes a, FourLanes b) noexcept
{
    return _mm256_add_pd (a.v, b.v);
}
inline FourLanes operator- (FourLanes a, FourLanes b) noexcept
{
    return _mm256_sub_pd (a.v, b.v);
}
inline FourLanes operator* (FourLanes a, FourLanes b) noexcept
{
    return _mm256_mul_pd (a.v, b.v);
}
inline FourLanes operator/ (FourLanes a, FourLanes b) noexcept
{
    return _mm256_div_pd (a.v, b.v);
}

inline __m256d select4 (__m256d mask, __m256d ifTrue, __m256d ifFalse) noexcept
{
    // blendv picks by each lane's sign bit, which a comparison mask sets wherever the comparison
    // holds.
    return _mm256_blendv_pd (ifFalse, ifTrue, mask);
}

/** `value`, with each lane outside `covered` replaced by `scalar` of that lane of `x`: the rare
    lanes a four-lane form leaves to the scalar function. */
template <typename Scalar>
inline __m256d scalarOutside (__m256d covered, __m256d value, __m256d x, Scalar scalar) noexcept
{
    // movemask gathers the four sign bits, and 15 means every lane is covered, so the spill to
    // memory is skipped.
    const int coveredLanes = _mm256_movemask_pd (covered);
    if (coveredLanes == 15)
        return value;
    alignas (32) double values[4], xs[4];
    _mm256_store_pd (values, value);
    _mm256_store_pd (xs, x);
    // The other lanes are recomputed one at a time; for example, mask 0b1011 recomputes lane 2
    // only.
    for (int lane = 0; lane < 4; ++lane)
        if ((coveredLanes & (1 << lane)) == 0)
            values[lane] = scalar (xs[lane]);
    return _mm256_load_pd (values);
}

inline int indexOf (__m128i index, int lane) noexcept
{
    // The extract takes its lane as an immediate, hence the switch. Lane 0 uses the plain move.
    switch (lane)
    {
    case 0:
        return _mm_cvtsi128_si32 (index);
    case 1:
        return _mm_extract_epi32 (index, 1);
    case 2:
        return _mm_extract_epi32 (index, 2);
    default:
        return _mm_extract_epi32 (index, 3);
    }
}

/** c0, c1, c2 and c3 of a cell. */
inline __m256d cellRow (const dsp::LangevinTable& table, int i) noexcept
{
    // The aligned load needs c0 to c3 of a cell to lie side by side, with each cell on a 32-byte
    // boundary.
    return _mm256_load_pd (&table.cells[static_cast<std::size_t> (i)].c0);
}

/** dsp::langevin (table, x).value in four lanes, as pairmath::langevinValue does in two. */
__m256d langevinValues4 (const dsp::LangevinTable& table, __m256d x) noexcept
{
    const __m256d sign = splat4 (-0.0);
    // The code works on |x| and puts x's sign back at the end, since L(-x) = -L(x).
    const __m256d a = _mm256_andnot_pd (sign, x);
    const __m256d series = _mm256_cmp_pd (a, splat4 (dsp::LangevinTable::seriesBelow), _CMP_LT_OQ);
    // There are three regimes per lane: the series below seriesBelow, the table's cubic up to
    // asymptoteAbove, and the far form beyond it.
    const __m256d inTable =
        _mm256_andnot_pd (series, _mm256_cmp_pd (a, splat4 (dsp::LangevinTable::asymptoteAbove), _CMP_LE_OQ));

    // minpd answers its second operand for NaN, so every lane lands inside the table.
    const __m256d u = _mm256_mul_pd (a, splat4 (dsp::LangevinTable::scale));
    const __m128i index =
        _mm256_cvttpd_epi32 (_mm256_min_pd (u, splat4 (static_cast<double> (dsp::LangevinTable::lastCell))));
    // t is the fraction within the cell, in [0, 1) for lanes inside the table.
    const __m256d t = _mm256_sub_pd (u, _mm256_cvtepi32_pd (index));

    // Each cell's c0 ... c3 lie side by side: four rows, transposed into one vector per power.
    const __m256d r0 = cellRow (table, indexOf (index, 0)), r1 = cellRow (table, indexOf (index, 1));
    const __m256d r2 = cellRow (table, indexOf (index, 2)), r3 = cellRow (table, indexOf (index, 3));
    // Worked from rows r = (c0, c1, c2, c3): unpacklo of r0 and r1 gives (c0, c0, c2, c2) for
    // those two cells. Permute selector 0x20 joins the low halves, giving all four cells' c0, and
    // 0x31 joins the high halves, giving c2; the odd rows give c1 and c3 the same way.
    const __m256d even01 = _mm256_unpacklo_pd (r0, r1), odd01 = _mm256_unpackhi_pd (r0, r1);
    const __m256d even23 = _mm256_unpacklo_pd (r2, r3), odd23 = _mm256_unpackhi_pd (r2, r3);
    const __m256d c0 = _mm256_permute2f128_pd (even01, even23, 0x20);
    const __m256d c1 = _mm256_permute2f128_pd (odd01, odd23, 0x20);
    const __m256d c2 = _mm256_permute2f128_pd (even01, even23, 0x31);
    const __m256d c3 = _mm256_permute2f128_pd (odd01, odd23, 0x31);

    // Horner's rule, ((c3 t + c2) t + c1) t + c0, with a separate multiply and add at each step.
    __m256d magnitude = c3;
    magnitude = _mm256_add_pd (_mm256_mul_pd (magnitude, t), c2);
    magnitude = _mm256_add_pd (_mm256_mul_pd (magnitude, t), c1);
    magnitude = _mm256_add_pd (_mm256_mul_pd (magnitude, t), c0);

    // The series and far forms are worked out only when some lane lies outside the table.
    if (_mm256_movemask_pd (inTable) != 15)
    {
        const __m256d x2 = _mm256_mul_pd (x, x);
        const __m256d twoX4 = _mm256_mul_pd (splat4 (2.0), _mm256_mul_pd (x2, x2));
        // The series x/3 - x³/45 + 2x⁵/945 is written as |x| (1/3 - x²/45 + 2x⁴/945).
        const __m256d seriesMagnitude = _mm256_mul_pd (
            a, _mm256_add_pd (_mm256_sub_pd (splat4 (1.0 / 3.0), _mm256_div_pd (x2, splat4 (45.0))),
                              _mm256_div_pd (twoX4, splat4 (945.0))));
        // Beyond asymptoteAbove, L = coth|x| - 1/|x| is taken with coth|x| as one.
        const __m256d farMagnitude = _mm256_sub_pd (splat4 (1.0), _mm256_div_pd (splat4 (1.0), a));
        magnitude = select4 (series, seriesMagnitude, select4 (inTable, magnitude, farMagnitude));
    }
    return _mm256_or_pd (_mm256_andnot_pd (sign, magnitude), _mm256_and_pd (sign, x)); // std::copysign
}

/** inlineExpLog::detail::estrin in four lanes: the same sums and products in the same order. */
template <int n>
inline __m256d estrin4 (const double* c, __m256d x) noexcept
{
    if constexpr (n == 1)
        return splat4 (c[0]);
    else
    {
        // One coefficient needs no power. Larger n split at the largest power of two below n: n =
        // 13 gives h = 8, so p = p₀..₇(x) + x⁸ p₈..₁₂(x), and the 5 then splits as 4 + 1.
        constexpr int h = n > 16 ? 16 : n > 8 ? 8 : n > 4 ? 4 : n > 2 ? 2 : 1;
        __m256d xh = x;

        // Repeated squaring gives x^h; for h = 8 that is three squarings, x², x⁴, x⁸.
        for (int k = 1; k < h; k *= 2)
            xh = _mm256_mul_pd (xh, xh);

        return _mm256_add_pd (estrin4<h> (c, x), _mm256_mul_pd (xh, estrin4<n - h> (c + h, x)));
    }
}

/** inlineExpLog::expInRange in four lanes, operation for operation. */
inline __m256d expInRange4 (__m256d y) noexcept
{
    using namespace inlineExpLog::detail;
    constexpr auto& coefficients = expCoefficients<0, 13>;
    const __m256d shift = splat4 (roundingShift);
    // k is y/ln2 rounded by adding and removing roundingShift. r = y - k ln2 is then taken in two
    // parts, ln2Hi and ln2Lo, as the scalar does.
    const __m256d kShifted = _mm256_add_pd (_mm256_mul_pd (y, splat4 (invLn2)), shift);
    const __m256d k = _mm256_sub_pd (kShifted, shift);
    const __m256d r = _mm256_sub_pd (_mm256_sub_pd (y, _mm256_mul_pd (k, splat4 (ln2Hi))),
                                     _mm256_mul_pd (k, splat4 (ln2Lo)));
    const __m256i kBits = _mm256_sub_epi64 (_mm256_castpd_si256 (kShifted), _mm256_castpd_si256 (shift));
    // exp(y) = e^r · 2^k. Adding the exponent bias 1023 to k and shifting it into the exponent
    // field builds 2^k without a conversion.
    const __m256i scaleBits = _mm256_slli_epi64 (_mm256_add_epi64 (kBits, _mm256_set1_epi64x (1023)), 52);
    return _mm256_mul_pd (estrin4<coefficients.count> (coefficients.c, r), _mm256_castsi256_pd (scaleBits));
}

/** inlineExpLog::logOfNormal in four lanes, operation for operation. */
inline __m256d logOfNormal4 (__m256d x) noexcept
{
    using namespace inlineExpLog::detail;
    constexpr auto& coefficients = atanhCoefficients<10>;
    const __m256i bits = _mm256_castpd_si256 (x);
    const __m256i mantissaMask = _mm256_set1_epi64x (0x000fffffffffffffll);
    const __m256i one = _mm256_castpd_si256 (splat4 (1.0));
    // m keeps x's mantissa with 1.0's exponent bits, so it lies in [1, 2) for a positive normal x.
    __m256d m = _mm256_castsi256_pd (_mm256_or_si256 (_mm256_and_si256 (bits, mantissaMask), one));

    const __m256d twoTo52 = splat4 (4503599627370496.0);
    const __m256i biased = _mm256_srli_epi64 (bits, 52);
    // The biased exponent is or-ed into 2^52's mantissa, and 2^52 + 1023 is subtracted. This turns
    // it into a double without a 64-bit integer conversion, which AVX2 lacks.
    __m256d e = _mm256_sub_pd (_mm256_castsi256_pd (_mm256_or_si256 (biased, _mm256_castpd_si256 (twoTo52))),
                               splat4 (4503599627370496.0 + 1023.0));

    const __m256d above = _mm256_cmp_pd (m, splat4 (2.0 * sqrtHalf), _CMP_GT_OQ);
    m = _mm256_or_pd (_mm256_and_pd (above, _mm256_mul_pd (m, splat4 (0.5))), _mm256_andnot_pd (above, m));
    // Mantissas above 2·sqrtHalf are halved and e is raised by one, keeping s = (m - 1)/(m + 1)
    // close to zero.
    e = _mm256_add_pd (e, _mm256_and_pd (above, splat4 (1.0)));

    const __m256d s = _mm256_div_pd (_mm256_sub_pd (m, splat4 (1.0)), _mm256_add_pd (m, splat4 (1.0)));
    // log m = 2 atanh s, with the atanh series in s² taken by estrin4.
    const __m256d logM = _mm256_mul_pd (_mm256_mul_pd (splat4 (2.0), s),
                                        estrin4<coefficients.count> (coefficients.c, _mm256_mul_pd (s, s)));
    // e ln2 is taken in two parts, and the small part is added to log m before the large one.
    return _mm256_add_pd (_mm256_mul_pd (e, splat4 (ln2Hi)),
                          _mm256_add_pd (_mm256_mul_pd (e, splat4 (ln2Lo)), logM));
}

/** saturatorSoftplus in four lanes: each lane gives the bits it gives there. */
__m256d softplus4 (__m256d t) noexcept
{
    const __m256d inRange = _mm256_and_pd (_mm256_cmp_pd (t, splat4 (-inlineExpLimit), _CMP_GE_OQ),
                                           _mm256_cmp_pd (t, splat4 (inlineExpLimit), _CMP_LE_OQ));
    // Lanes outside ±inlineExpLimit are masked to zero for the vector pass so the exp stays in
    // range. Those lanes are then recomputed by softplus through scalarOutside.
    const __m256d g = logOfNormal4 (_mm256_add_pd (splat4 (1.0), expInRange4 (_mm256_and_pd (inRange, t))));
    return scalarOutside (inRange, g, t, [] (double v) { return softplus (v); });
}

void lowBandAvx2 (
    const SaturatorRunValues& v, const double* x1, const double* split, double* y, int count) noexcept
{
    const FourLanes A = v.A, G = v.G;
    int i = 0;
    // Each pass takes four samples. The plain kernel finishes the 0 to 3 left over.
    for (; i + 4 <= count; i += 4)
    {
        const FourLanes s = FourLanes::load (split + i);
        const FourLanes lang = langevinValues4 (*v.langevinValues, (G * s).v);
        _mm256_storeu_pd (y + i, saturatorMaths::lowBand (FourLanes::load (x1 + i), s, lang, A, G).v);
    }
    // The tail is count % 4 samples: count = 14 leaves 2 at i = 12, and with count < 4 the whole
    // run goes here.
    saturatorRunKernelsPlain.lowBand (v, x1 + i, split + i, y + i, count - i);
}

/** entries[i] and entries[i + 1] for each lane's i. */
struct Neighbours4
{
    __m256d here, next;
};

inline Neighbours4 neighbours4 (const double* entries, __m128i index) noexcept
{
    // Each lane's pair comes from one unaligned 128-bit load. The index clamp to numPoints - 2
    // keeps entries[i + 1] inside the table.
    const __m128d p0 = _mm_loadu_pd (entries + indexOf (index, 0));
    const __m128d p1 = _mm_loadu_pd (entries + indexOf (index, 1));
    const __m128d p2 = _mm_loadu_pd (entries + indexOf (index, 2));
    const __m128d p3 = _mm_loadu_pd (entries + indexOf (index, 3));
    const __m256d lanes02 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (p0), p2, 1);
    const __m256d lanes13 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (p1), p3, 1);
    // Lanes 0/2 and 1/3 are packed into one vector each. Then unpacklo gives (here0, here1, here2,
    // here3) and unpackhi gives the next values.
    return {_mm256_unpacklo_pd (lanes02, lanes13), _mm256_unpackhi_pd (lanes02, lanes13)};
}

/** dsp::lookupAntiderivative (table, x) in four lanes, as pairmath::lookupAntiderivative does in
    two; the rare lanes outside the grid take the scalar read. */
__m256d antiderivatives4 (const dsp::SaturationTable& table, __m256d x) noexcept
{
    using Table = dsp::SaturationTable;
    // Inside means gridStart < x < gridEnd. NaN fails both comparisons, so it falls outside and
    // takes the scalar read.
    const __m256d inside = _mm256_andnot_pd (_mm256_cmp_pd (x, splat4 (Table::gridEnd), _CMP_GE_OQ),
                                             _mm256_cmp_pd (x, splat4 (Table::gridStart), _CMP_GT_OQ));

    const __m256d u = _mm256_mul_pd (_mm256_sub_pd (x, splat4 (Table::gridStart)), splat4 (Table::gridScale));
    const __m128i index = _mm256_cvttpd_epi32 (
        _mm256_min_pd (_mm256_max_pd (u, _mm256_setzero_pd()), splat4 (Table::numPoints - 2)));
    const __m256d t = _mm256_sub_pd (u, _mm256_cvtepi32_pd (index));
    const __m256d t2 = _mm256_mul_pd (t, t);
    const __m256d t3 = _mm256_mul_pd (t2, t);
    const Neighbours4 F = neighbours4 (table.integral.data(), index);
    const Neighbours4 f = neighbours4 (table.curve.data(), index);
    const __m256d step = splat4 (Table::gridStep);

    // These are cubic Hermite weights on t: F and the slope f · gridStep fix the cubic at both
    // ends. For example, t = 0 gives w0 = 1 and the others 0, so value = F.here.
    const __m256d w0 = _mm256_add_pd (
        _mm256_sub_pd (_mm256_mul_pd (splat4 (2.0), t3), _mm256_mul_pd (splat4 (3.0), t2)), splat4 (1.0));
    const __m256d w1 = _mm256_add_pd (_mm256_sub_pd (t3, _mm256_mul_pd (splat4 (2.0), t2)), t);
    const __m256d w2 = _mm256_sub_pd (_mm256_mul_pd (splat4 (3.0), t2), _mm256_mul_pd (splat4 (2.0), t3));
    const __m256d w3 = _mm256_sub_pd (t3, t2);
    // The sum order is fixed, because reordering it would change the last bits.
    __m256d value = _mm256_mul_pd (w0, F.here);
    value = _mm256_add_pd (value, _mm256_mul_pd (_mm256_mul_pd (w1, step), f.here));
    value = _mm256_add_pd (value, _mm256_mul_pd (w2, F.next));
    value = _mm256_add_pd (value, _mm256_mul_pd (_mm256_mul_pd (w3, step), f.next));
    return scalarOutside (inside, value, x,
                          [&table] (double v) { return dsp::lookupAntiderivative (table, v); });
}

void curveInputsAvx2 (
    const SaturatorRunValues& v, const double* z, double* u, double* integral, int count) noexcept
{
    const FourLanes curveScale = v.curveScale, q = v.q;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m256d input = saturatorMaths::curveInput (FourLanes::load (z + i), curveScale, q).v;
        _mm256_storeu_pd (u + i, input);
        // u is stored as well as its integral, since outputs needs both the input and the integral
        // at each sample and the one before.
        _mm256_storeu_pd (integral + i, antiderivatives4 (*v.saturation, input));
    }
    saturatorRunKernelsPlain.curveInputs (v, z + i, u + i, integral + i, count - i);
}

void outputsAvx2 (const SaturatorRunValues& v,
                  const double* x,
                  const double* x1,
                  const double* z,
                  const double* u,
                  const double* uBefore,
                  const double* integral,
                  const double* integralBefore,
                  float* out,
                  int count) noexcept
{
    using namespace saturatorMaths;
    // -0.0 has only the sign bit set, so andnot with it gives |difference|.
    const __m256d sign = splat4 (-0.0);
    const FourLanes fq = v.fq, R = v.R, B = v.B, outScale = v.outScale, wetMix = v.wetMix,
                    kneeDepth = v.kneeDepth;
    // This is tested once per run; with kneeDepth at or below zero, no softplus is taken.
    const bool knee = v.kneeDepth > 0.0;

    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const FourLanes difference = FourLanes::load (u + i) - FourLanes::load (uBefore + i);
        // The quotient is taken in every lane first, including near-equal ones, whose values are
        // replaced next.
        FourLanes c = differenceQuotient (FourLanes::load (integral + i), FourLanes::load (integralBefore + i),
                                          difference);
        // Lanes with |difference| below nearEqualCurveInputs take the midpoint curve through the
        // scalar saturatorCurveBetween, read straight from u and uBefore.
        const int nearLanes = _mm256_movemask_pd (
            _mm256_cmp_pd (_mm256_andnot_pd (sign, difference.v), splat4 (nearEqualCurveInputs), _CMP_LT_OQ));
        if (nearLanes != 0)
        {
            alignas (32) double cs[4];
            _mm256_store_pd (cs, c.v);
            for (int lane = 0; lane < 4; ++lane)
                if ((nearLanes & (1 << lane)) != 0)
                    cs[lane] = saturatorCurveBetween (u[i + lane], uBefore[i + lane]);
            c = _mm256_load_pd (cs);
        }

        FourLanes s = shaped (c, fq, R);
        const FourLanes zs = FourLanes::load (z + i);
        if (knee)
        {
            // The knee acts on positive excursions only.
            const __m256d bent = _mm256_cmp_pd (zs.v, splat4 (kneeStart), _CMP_GT_OQ);
            if (_mm256_movemask_pd (bent) != 0)
            {
                // Lanes without the knee read softplus (0), and keep their s.
                const __m256d t = _mm256_and_pd (bent, kneeArgument (zs).v);
                // select4 keeps s in lanes at or below kneeStart, so their masked softplus never
                // reaches the output.
                s = select4 (bent, bentByKnee (s, FourLanes (softplus4 (t)), kneeDepth).v, s.v);
            }
        }

        const FourLanes result =
            mixed (FourLanes::load (x + i), FourLanes::load (x1 + i), zs, s, B, outScale, wetMix);
        // cvtpd_ps rounds each double to float under the current rounding mode, as the scalar cast
        // does, and four floats are stored.
        _mm_storeu_ps (out + i, _mm256_cvtpd_ps (result.v));
    }
    // The samples past the last full group of four go to the plain kernel, with every pointer
    // advanced by i.
    saturatorRunKernelsPlain.outputs (v, x + i, x1 + i, z + i, u + i, uBefore + i, integral + i,
                                      integralBefore + i, out + i, count - i);
}

void kneeSoftplusAvx2 (const double* t, double* g, int count) noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd (g + i, softplus4 (_mm256_loadu_pd (t + i)));
    // The tail calls saturatorSoftplus directly, the same function the plain kernel uses.
    for (; i < count; ++i)
        g[i] = saturatorSoftplus (t[i]);
}
} // namespace

// The order follows SaturatorRunKernels' members: lowBand, curveInputs, outputs, kneeSoftplus.
const SaturatorRunKernels saturatorRunKernelsAvx2{&lowBandAvx2, &curveInputsAvx2, &outputsAvx2,
                                                  &kneeSoftplusAvx2};

} // namespace vantorel::machine

#pragma GCC pop_options
