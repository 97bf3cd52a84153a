#pragma once

#include <cstddef>

namespace vantorel::testing
{

/** Counts heap allocations made by the current thread while alive. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    std::size_t count() const noexcept;

private:
    std::size_t countAtStart;
    bool wasCounting;
};

/** Makes every heap allocation of the current thread above a size fail with std::bad_alloc while
    alive, as an allocation fails when memory runs out. */
class ScopedLargeAllocationFailure
{
public:
    explicit ScopedLargeAllocationFailure (std::size_t largestAllowedBytes) noexcept;
    ~ScopedLargeAllocationFailure();

private:
    std::size_t previousLimit;
};

} // namespace vantorel::testing
