#pragma once

#include <emmintrin.h>

namespace vantorel::machine
{

/** The saturation curve g s / (g s / 3 + 1) (g = log (1 + e^q), s = sqrt g) and its slope at two
    operating points q, for the saturator's drive. exp and log are inline where q is in their
    range (within a few units in the last place of the library), the library's elsewhere. A lane
    gives the same bits whatever the other lane holds, so a channel alone (both lanes alike) gives
    what it gives in a pair. */
void saturatorCurvePoints (__m128d q, __m128d& value, __m128d& slope) noexcept;

/** |q| up to which exp and log run inline here. */
constexpr double inlineExpLimit = 700.0;

/** The knee's softplus log (1 + e^t) in two lanes: inline for |t| <= inlineExpLimit as above,
    tapecore::softplus elsewhere; each lane's bits are its own. */
__m128d saturatorSoftplus (__m128d t) noexcept;

/** saturatorSoftplus for one value (both lanes alike). */
inline double saturatorSoftplus (double t) noexcept
{
    return _mm_cvtsd_f64 (saturatorSoftplus (_mm_set1_pd (t)));
}

} // namespace vantorel::machine
