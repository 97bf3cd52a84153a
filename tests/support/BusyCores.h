#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vantorel::test
{

/** Keeps every core but one busy while it lives, as other programs on a loaded machine would:
    timing faults between the test, the X server and the window manager show only then. */
class BusyCores
{
public:
    BusyCores()
    {
        const auto others = std::max (1, static_cast<int> (std::thread::hardware_concurrency()) - 1);

        for (int i = 0; i < others; ++i)
            spinners.emplace_back ([this] { spin(); });
    }

    ~BusyCores()
    {
        stop.store (true, std::memory_order_relaxed);

        for (auto& spinner : spinners)
            spinner.join();
    }

private:
    void spin()
    {
        unsigned state = 1;

        while (! stop.load (std::memory_order_relaxed))
            state = state * 1664525u + 1013904223u;

        sink.store (state, std::memory_order_relaxed);
    }

    std::atomic<bool> stop { false };
    std::atomic<unsigned> sink { 0 };
    std::vector<std::thread> spinners;
};

} // namespace vantorel::test
