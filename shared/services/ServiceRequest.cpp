/*
 * Runs one JSON web request on the calling thread through a WebTransfer, while a RequestCanceller
 * guarded by its own lock lets another thread end it. requestJson keeps the transfer registered
 * for its whole run with a scoped guard. It turns a refused registration, a failed transfer or a
 * non-2xx status into a void var.
 */
#include "ServiceRequest.h"

#include "JsonAnswer.h"
#include "WebTransfer.h"

namespace vantorel
{
namespace
{
constexpr int firstSuccessStatus = 200;
constexpr int lastSuccessStatus = 299;

/** Keeps a transfer registered with the canceller for as long as it may be running. */
class ScopedRegistration
{
public:
    ScopedRegistration (RequestCanceller& c, WebTransfer& transfer)
        : canceller (c), attached (c.attach (transfer))
    {
    }

    ~ScopedRegistration()
    {
        if (attached)
            canceller.detach();
    }

    bool isAttached() const noexcept { return attached; }

private:
    RequestCanceller& canceller;
    const bool attached;

    JUCE_DECLARE_NON_COPYABLE (ScopedRegistration)
};
} // namespace

// Flag and stop share the lock with attach, so a transfer cannot slip in between them: either
// attach sees cancelled, or stop reaches the attached transfer.
void RequestCanceller::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;

    if (active != nullptr)
        active->stop();
}

bool RequestCanceller::attach (WebTransfer& transfer)
{
    const juce::ScopedLock sl (lock);

    if (cancelled)
        return false;

    active = &transfer;
    return true;
}

void RequestCanceller::detach() noexcept
{
    const juce::ScopedLock sl (lock);
    active = nullptr;
}

juce::var requestJson (const juce::URL& url,
                       bool isPost,
                       const juce::String& body,
                       int timeoutMs,
                       RequestCanceller& canceller)
{
    WebRequest request;
    request.address = url.toString (true);
    request.postBody = isPost ? body : juce::String();
    request.headers.add ("Content-Type: application/json");
    request.connectTimeoutMs = timeoutMs;
    request.maxRedirects = maxServiceRedirects;
    request.maxAnswerBytes = static_cast<size_t> (maxAnswerBytes);

    WebTransfer transfer (request);
    // Declared after the transfer, so it is destroyed first and detaches before the canceller's
    // pointer could outlive the transfer.
    const ScopedRegistration registration (canceller, transfer);

    if (! registration.isAttached() || ! transfer.perform())
        return {};

    const auto status = transfer.getStatusCode();

    // Both bounds are inclusive: 200 and 299 pass, while 199 and 300 give a void var.
    if (status < firstSuccessStatus || status > lastSuccessStatus)
        return {};

    return parseJsonAnswer (transfer.getAnswer());
}

} // namespace vantorel
