#include "MessagePump.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace vantorel::test
{
namespace
{
/** True when the descriptor is a connection to an X server (a local socket named after the
    server's ".X11-unix" folder, possibly in the abstract namespace). */
bool isXServerConnection (int fd)
{
    sockaddr_un address {};
    socklen_t length = sizeof (address);

    if (getpeername (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0 || address.sun_family != AF_UNIX)
        return false;

    const auto pathLength = length > offsetof (sockaddr_un, sun_path) ? length - offsetof (sockaddr_un, sun_path) : 0;
    const std::string path (address.sun_path, pathLength);
    return path.find (".X11-unix") != std::string::npos;
}
} // namespace

void dispatchQueuedWindowEvents()
{
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (isXServerConnection (fd))
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

} // namespace vantorel::test
