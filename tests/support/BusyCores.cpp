#include "BusyCores.h"

#include <unistd.h>

#include <algorithm>

namespace vantorel::test
{

BusyCores::BusyCores (int cores, int loopsPerCore)
{
    int usable = 0;

    if (sched_getaffinity (0, sizeof (previousCpus), &previousCpus) == 0)
    {
        std::vector<int> allowed;

        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET (cpu, &previousCpus))
                allowed.push_back (cpu);

        // A few neighbours among the CPUs this thread may use, starting at one that depends on
        // the process, so that tests running side by side mostly load different CPUs.
        cpu_set_t chosen;
        CPU_ZERO (&chosen);
        const auto count = (int) allowed.size();
        usable = std::min (cores, count);

        for (int i = 0; i < usable; ++i)
            CPU_SET (allowed[(size_t) ((getpid() + i) % count)], &chosen);

        confined = usable > 0 && sched_setaffinity (0, sizeof (chosen), &chosen) == 0;
    }

    // Started from this thread, the loops share its CPUs.
    const auto loopCount = std::max (usable, 1) * loopsPerCore;

    for (int i = 0; i < loopCount; ++i)
        loops.emplace_back (
            [this]
            {
                while (running.load (std::memory_order_relaxed))
                {
                }
            });
}

BusyCores::~BusyCores()
{
    running = false;

    for (auto& loop : loops)
        loop.join();

    if (confined)
        sched_setaffinity (0, sizeof (previousCpus), &previousCpus);
}

} // namespace vantorel::test
