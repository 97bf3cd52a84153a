#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** Lets one thread abandon the web request another thread is running.

    The worker registers each stream while it runs; `cancel` (from any thread) closes the
    registered stream at once and makes every later request fail before it connects. Calls into
    a stream that `cancel` may close at the same moment are made under the same lock.
*/
class RequestCanceller
{
public:
    RequestCanceller() = default;

    /** Closes the running request and refuses all later ones. */
    void cancel();

    bool isCancelled() const;

    /** Registers the stream about to connect; false when already cancelled. */
    bool attach (juce::WebInputStream& stream);

    /** Unregisters the stream; call before the stream is destroyed. */
    void detach() noexcept;

    /** True when the transfer ended without an error and without being cancelled. */
    bool endedCleanly (juce::WebInputStream& stream) const;

private:
    juce::CriticalSection lock;
    juce::WebInputStream* active = nullptr;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE (RequestCanceller)
};

/** How long a request may take to connect, in milliseconds. */
constexpr int serviceTimeoutMs = 8000;

/** Redirects a request follows before it gives up. */
constexpr int maxServiceRedirects = 5;

/** Performs one request and parses its answer.

    A POST is sent exactly when isPost is set and the body is non-empty; every request carries
    "Content-Type: application/json". No connection, an HTTP status outside 2xx, a broken or
    oversized answer or a cancellation all give a void var.
*/
juce::var requestJson (const juce::URL& url,
                       bool isPost,
                       const juce::String& body,
                       int timeoutMs,
                       RequestCanceller& canceller);

} // namespace vantorel
