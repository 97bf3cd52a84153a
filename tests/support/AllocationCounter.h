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

} // namespace vantorel::testing
