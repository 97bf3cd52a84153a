#pragma once

namespace vantorel::test::hanging_lookup
{

/** A stand-in for a name server that never answers, for one host name: linked into a program it
    takes the place of the system's getaddrinfo(), so that a lookup of this name hangs in the
    calling thread until release() (or, when set, a time-out). Every other name goes to the
    system's resolver. No query for this name ever leaves the machine.

    It counts the threads whose lookup hung and those of them that have ended since, so a test can
    see that a thread left in a lookup finishes on its own once the lookup fails.

    Built into a preload library (tests/support/HangingLookupPreload.cpp) it does the same inside
    the test host; there the environment sets it up (see that file) and it releases the lookups
    when the process exits. */
inline constexpr const char* hostName = "service.lookup-hangs.test";

/** Lookups of hostName that have started hanging. */
int lookupsStarted();

/** Threads whose lookup hung and that have ended since. */
int threadsEnded();

/** Waits until at least this many lookups hang; false when they don't within the time. */
bool waitForLookups (int count, int timeoutMs);

/** Fails every hanging lookup, and every later one at once, as a name server's time-out does. */
void release();

/** Waits until every thread whose lookup hung has ended; false when one has not within the time. */
bool waitForThreadsToEnd (int timeoutMs);

/** A hanging lookup fails by itself after this long, as a resolver's time-out does; 0 (the
    default) hangs until release(). */
void setTimeoutMs (int milliseconds);

} // namespace vantorel::test::hanging_lookup
