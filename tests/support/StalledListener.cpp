#include "StalledListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vantorel::test
{
namespace
{
constexpr int connectWaitMs = 5000;
constexpr int pollMs = 10;

// The first retry of a dropped connection attempt comes after a second; by then a client has
// nothing left to wait for but its connect time-out.
constexpr int connectingSettleMs = 1200;

// A socket's state in /proc/net/tcp while its connection attempt waits for an answer.
constexpr const char* synSentState = "02";

sockaddr_in loopback (int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (static_cast<uint16_t> (port));
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    return address;
}
} // namespace

StalledListener::StalledListener()
{
    listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = loopback (0);
    socklen_t length = sizeof (address);

    // A backlog of 0 holds a single connection that nobody accepts; once it is there, the queue
    // is full.
    auto* named = reinterpret_cast<sockaddr*> (&address);

    if (listener < 0 || bind (listener, named, length) != 0 || listen (listener, 0) != 0
        || getsockname (listener, named, &length) != 0)
        return;

    port = ntohs (address.sin_port);
    queued = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const auto target = loopback (port);
    connect (queued, reinterpret_cast<const sockaddr*> (&target), sizeof (target));

    pollfd connecting { queued, POLLOUT, 0 };
    poll (&connecting, 1, connectWaitMs);
}

StalledListener::~StalledListener()
{
    if (queued >= 0)
        close (queued);

    if (listener >= 0)
        close (listener);
}

juce::String StalledListener::getRoot() const
{
    return "https://127.0.0.1:" + juce::String (port);
}

int StalledListener::countConnectingClients() const
{
    // Each line: slot, local address, remote address ("0100007F:1F90" for 127.0.0.1:8080), state.
    const auto remote = (juce::String ("0100007F:") + juce::String::toHexString (port).paddedLeft ('0', 4))
                            .toUpperCase()
                            .toStdString();
    std::ifstream table ("/proc/net/tcp");
    std::string line;
    int count = 0;

    while (std::getline (table, line))
    {
        std::istringstream fields (line);
        std::string slot, local, peer, state;

        if ((fields >> slot >> local >> peer >> state) && peer == remote && state == synSentState)
            ++count;
    }

    return count;
}

bool StalledListener::waitForConnectingClients (int count, int timeoutMs) const
{
    for (int waited = 0; waited <= timeoutMs; waited += pollMs)
    {
        if (countConnectingClients() >= count)
        {
            juce::Thread::sleep (connectingSettleMs);
            return true;
        }

        juce::Thread::sleep (pollMs);
    }

    return false;
}

} // namespace vantorel::test
