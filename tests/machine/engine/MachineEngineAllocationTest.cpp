/*
 * Replaces the global operator new and delete for this test program so that allocations can be
 * counted. It then shows that a built MachineEngine can process audio, take new settings and reset
 * without allocating. Counting is a process-wide atomic flag, switched on by an AllocationCounter
 * for its lifetime. The engine is created and prepared before counting starts, and every call
 * after that, including the first process call, must leave the count at zero.
 */
#include "machine/engine/MachineEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

// Counts the allocations made while a test has switched counting on. Off, these forward to
// malloc and free unchanged, so the rest of the test program is not affected.
namespace
{
// Both are globals so that the replaced operators, which receive no context, can reach them.
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationCount{0};

void* countedAllocate (std::size_t size)
{
    if (countingAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);

    // A zero-byte request still gets a non-null block, as operator new requires; malloc(0) may
    // return null, which would otherwise end in bad_alloc.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return countedAllocate (size);
}

void* operator new[] (std::size_t size)
{
    return countedAllocate (size);
}

// The nothrow forms go through the same counter and turn a bad_alloc into a null return.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAllocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAllocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

// Every replaced delete frees with free, matching the malloc above; the sized forms ignore the
// size.
void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete[] (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace vantorel::machine
{
namespace
{

class AllocationCounter
{
public:
    // Clears the count before switching counting on, so only allocations made while this counter
    // exists are seen.
    AllocationCounter()
    {
        allocationCount = 0;
        countingAllocations = true;
    }

    ~AllocationCounter() { countingAllocations = false; }

    long count() const { return allocationCount.load(); }
};

// Checks the harness itself. A heap vector of ten ints needs at least two allocations, the vector
// object and its storage, so a zero count in the next test means no allocation rather than broken
// counting.
TEST (MachineEngineAllocation, CounterSeesAllocations)
{
    AllocationCounter counter;
    auto* probe = new std::vector<int> (10);
    delete probe;
    EXPECT_GE (counter.count(), 2);
}

TEST (MachineEngineAllocation, ProcessSetParametersAndResetAllocateNothing)
{
    // Covers both oversampling factors and both channel counts, each with its own engine built and
    // prepared before counting begins.
    for (const int factor : {4, 8})
    {
        for (const int channels : {1, 2})
        {
            auto engine = MachineEngine::create (48000.0, 256, channels);
            engine->oversamplingFactor = factor;
            // Setting the factor, flagging the engine and preparing it all happen outside the
            // counted region.
            engine->needsPrepare = true;
            engine->prepare();

            std::vector<float> left (1000), right (1000);

            for (std::size_t i = 0; i < left.size(); ++i)
                left[i] = right[i] = static_cast<float> (0.5 * std::sin (0.07 * static_cast<double> (i)));

            float* audio[] = {left.data(), right.data()};

            AllocationCounter counter;

            // The very first chunk too: every table and buffer exists once the engine is built.
            engine->process (audio, channels, 1000); // longer than the block: in pieces
            engine->setParameters (characterModes::vintage, 12.0, 130.0, 3.75, 1.0, 1.0, 150.0);
            engine->process (audio, channels, 256);
            engine->setParameters (characterModes::modern, 4.0, 88.0, 30.0, 0.15, 0.2, 7.0);
            // A call with zero channels is also covered and must not allocate either.
            engine->process (audio, 0, 100);
            engine->resetState();
            engine->process (audio, channels, 77);

            EXPECT_EQ (counter.count(), 0) << factor << "x, " << channels << " channels";
        }
    }
}

} // namespace
} // namespace vantorel::machine
