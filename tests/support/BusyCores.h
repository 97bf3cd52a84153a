#pragma once

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vantorel::test
{

/** While it lives, this machine looks like a small one under load: the calling thread, and so
    every process it starts from then on (a display server, the test host), may only run on a
    few of its CPUs, and busy loops keep those CPUs occupied. Timing faults between a host's
    threads and its X server show there. The thread gets its CPUs back afterwards. */
class BusyCores
{
public:
    explicit BusyCores (int cores = 2, int loopsPerCore = 2);
    ~BusyCores();

    BusyCores (const BusyCores&) = delete;
    BusyCores& operator= (const BusyCores&) = delete;

private:
    cpu_set_t previousCpus {};
    bool confined = false;
    std::atomic<bool> running { true };
    std::vector<std::thread> loops;
};

} // namespace vantorel::test
