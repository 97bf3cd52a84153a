#pragma once

#include <juce_core/juce_core.h>

namespace vantorel::test
{

/** A port on 127.0.0.1 that neither accepts nor refuses connections: its accept queue is kept
    full, so the system drops every new attempt, as a firewall dropping packets does, and a client
    stays connecting until its own time-out. */
class StalledListener
{
public:
    StalledListener();
    ~StalledListener();

    StalledListener (const StalledListener&) = delete;
    StalledListener& operator= (const StalledListener&) = delete;

    /** "https://127.0.0.1:<port>", a site root for the client under test. */
    juce::String getRoot() const;

    /** Waits until at least this many clients are stuck connecting to the port, then a little
        longer: past the first second a client's own timers no longer wake it early, and only its
        connect time-out would end the attempt. */
    bool waitForConnectingClients (int count, int timeoutMs) const;

private:
    int countConnectingClients() const;

    int listener = -1;
    int queued = -1;
    int port = 0;
};

} // namespace vantorel::test
