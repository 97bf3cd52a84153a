/*
 * Replaces the plain and nothrow forms of global operator new and delete for the test program, so
 * each of them goes through one allocate function backed by malloc and free. Per-thread state
 * records whether counting is on, how many allocations were counted and the largest size allowed.
 * ScopedAllocationCounter and ScopedLargeAllocationFailure change that state on construction and
 * restore the earlier value on destruction, so scopes of either kind nest on a thread.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingThisThread = false;
thread_local std::size_t allocationsThisThread = 0;
// Casting -1 gives the largest size_t, so no size fails until a ScopedLargeAllocationFailure
// lowers the limit.
thread_local std::size_t largestAllocationThisThread = static_cast<std::size_t> (-1);

void* allocate (std::size_t size)
{
    // Counting comes before the size check, so a request refused with bad_alloc is still counted.
    if (countingThisThread)
        ++allocationsThisThread;

    if (size > largestAllocationThisThread)
        throw std::bad_alloc();

    // malloc(0) may return null, so asking for one byte keeps a zero-size new from being reported
    // as a failure.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace vantorel::testing
{

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : countAtStart (allocationsThisThread), wasCounting (countingThisThread)
{
    countingThisThread = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    countingThisThread = wasCounting;
}

// Nested counters share one running total, so an outer counter's count includes allocations
// counted while an inner one was alive.
std::size_t ScopedAllocationCounter::count() const noexcept
{
    return allocationsThisThread - countAtStart;
}

ScopedLargeAllocationFailure::ScopedLargeAllocationFailure (std::size_t largestAllowedBytes) noexcept
    : previousLimit (largestAllocationThisThread)
{
    largestAllocationThisThread = largestAllowedBytes;
}

ScopedLargeAllocationFailure::~ScopedLargeAllocationFailure()
{
    largestAllocationThisThread = previousLimit;
}

} // namespace vantorel::testing
