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

} // namespace vantorel::machine
