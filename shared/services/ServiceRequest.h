#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

class WebTransfer;

/** Lets one thread abandon the web request another thread is running.

    The worker registers each transfer while it runs; `cancel` (from any thread) ends the
    registered transfer at once and makes every later request fail before it connects.
*/
class RequestCanceller
{
public:
    RequestCanceller() = default;

    /** Ends the running request and refuses all later ones. */
    void cancel();

    /** Registers the transfer about to run; false when already cancelled. */
    bool attach (WebTransfer& transfer);

    /** Unregisters the transfer; call before the transfer is destroyed. */
    void detach() noexcept;

private:
    juce::CriticalSection lock;
    WebTransfer* active = nullptr;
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
