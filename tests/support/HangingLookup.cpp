// Takes the place of the system's getaddrinfo() in the program it is linked into (see
// HangingLookup.h). Plain pthread objects with static initialisers: a lookup may come before any
// constructor of this file has run, and one may still hang while the program exits.

#include "HangingLookup.h"

#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>
#include <strings.h>

#include <ctime>

namespace vantorel::test::hanging_lookup
{
namespace
{
constexpr long nanosecondsPerMillisecond = 1000000;
constexpr long nanosecondsPerSecond = 1000000000;

pthread_mutex_t stateLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t stateChanged = PTHREAD_COND_INITIALIZER;
int started = 0;
int ended = 0;
bool released = false;
int hangTimeoutMs = 0;

pthread_once_t threadEndKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t threadEndKey;

class Locked
{
public:
    Locked() { pthread_mutex_lock (&stateLock); }
    ~Locked() { pthread_mutex_unlock (&stateLock); }

    Locked (const Locked&) = delete;
    Locked& operator= (const Locked&) = delete;

    /** Waits until the condition holds or, with a time-out above 0, that time has passed. */
    template <typename Condition>
    bool waitFor (Condition condition, int timeoutMs)
    {
        timespec deadline {};
        clock_gettime (CLOCK_MONOTONIC, &deadline);
        const long nanoseconds = deadline.tv_nsec + (timeoutMs % 1000) * nanosecondsPerMillisecond;
        deadline.tv_sec += timeoutMs / 1000 + nanoseconds / nanosecondsPerSecond;
        deadline.tv_nsec = nanoseconds % nanosecondsPerSecond;

        while (! condition())
        {
            if (timeoutMs <= 0)
                pthread_cond_wait (&stateChanged, &stateLock);
            else if (pthread_cond_clockwait (&stateChanged, &stateLock, CLOCK_MONOTONIC, &deadline) != 0)
                return condition();
        }

        return true;
    }
};

void noteThreadEnded (void*)
{
    const Locked locked;
    ++ended;
    pthread_cond_broadcast (&stateChanged);
}

void makeThreadEndKey()
{
    pthread_key_create (&threadEndKey, &noteThreadEnded);
}

int hang()
{
    // A value under the key makes the system call noteThreadEnded when this thread ends.
    pthread_once (&threadEndKeyOnce, &makeThreadEndKey);
    pthread_setspecific (threadEndKey, &threadEndKey);

    Locked locked;
    ++started;
    pthread_cond_broadcast (&stateChanged);
    locked.waitFor ([] { return released; }, hangTimeoutMs);

    // What the resolver gives when its name server does not answer in time.
    return EAI_AGAIN;
}
} // namespace

int lookupsStarted()
{
    const Locked locked;
    return started;
}

int threadsEnded()
{
    const Locked locked;
    return ended;
}

bool waitForLookups (int count, int timeoutMs)
{
    Locked locked;
    return locked.waitFor ([count] { return started >= count; }, timeoutMs);
}

void release()
{
    const Locked locked;
    released = true;
    pthread_cond_broadcast (&stateChanged);
}

bool waitForThreadsToEnd (int timeoutMs)
{
    Locked locked;
    return locked.waitFor ([] { return ended >= started; }, timeoutMs);
}

void setTimeoutMs (int milliseconds)
{
    const Locked locked;
    hangTimeoutMs = milliseconds;
}

} // namespace vantorel::test::hanging_lookup

// Exported, so that the dynamic linker gives it to every caller in the program.
extern "C" __attribute__ ((visibility ("default"))) int
getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using namespace vantorel::test::hanging_lookup;

    if (node != nullptr && strcasecmp (node, hostName) == 0)
        return hang();

    using Resolver = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
    static const auto systemResolver = reinterpret_cast<Resolver> (dlsym (RTLD_NEXT, "getaddrinfo"));
    return systemResolver (node, service, hints, result);
}
