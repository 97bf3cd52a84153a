#include "TapeStretches.h"

#include <algorithm>

namespace vantorel::echo
{

void TapeStretches::begin (int writeIndex, int fromClass, int toClass) noexcept
{
    if (count == 0)
    {
        stretches[0] = { -1, fromClass };
        count = 1;
    }
    else if (count == capacity)
    {
        std::copy (stretches.begin() + 1, stretches.end(), stretches.begin());
        stretches[0].start = -1;
        --count;
    }

    stretches[static_cast<std::size_t> (count)] = { writeIndex, toClass };
    ++count;
}

void TapeStretches::retimeNewest (int factorClass) noexcept
{
    if (count == 0)
        return;

    stretches[static_cast<std::size_t> (count - 1)].factorClass = factorClass;
    if (count >= 2 && stretches[static_cast<std::size_t> (count - 2)].factorClass == factorClass)
        --count;
    if (count == 1)
        count = 0;
}

double TapeStretches::positionBefore (int end, double back, int newest, int tapeLength) const noexcept
{
    int k = std::clamp (newest, 0, std::max (count - 1, 0));
    const int newestClass = count == 0 ? 1 : stretches[static_cast<std::size_t> (k)].factorClass;
    double backInTime = back / newestClass; // in base-rate samples

    // Back through the stretches until the one that holds that moment; the oldest reaches back
    // as far as the tape goes.
    for (; k > 0; --k)
    {
        const auto& stretch = stretches[static_cast<std::size_t> (k)];
        int span = end - stretch.start;
        if (span < 0)
            span += tapeLength;

        const double spanInTime = static_cast<double> (span) / stretch.factorClass;
        if (backInTime <= spanInTime)
            break;

        backInTime -= spanInTime;
        end = stretch.start;
    }

    const int holdingClass = count == 0 ? 1 : stretches[static_cast<std::size_t> (k)].factorClass;
    // An older stretch at a higher rate can lie more than one tape length back in samples.
    double position = end - backInTime * holdingClass;
    while (position < 0.0)
        position += tapeLength;
    return position;
}

void TapeStretches::endOncePast (int writeIndex, double reach, int tapeLength) noexcept
{
    if (count < 2)
        return;

    int span = writeIndex - stretches[static_cast<std::size_t> (count - 1)].start;
    if (span < 0)
        span += tapeLength;
    if (span > reach)
        count = 0;
}

} // namespace vantorel::echo
