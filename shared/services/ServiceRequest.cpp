#include "ServiceRequest.h"

#include "JsonAnswer.h"

namespace vantorel
{
namespace
{
constexpr int readChunkBytes = 8192;
constexpr int firstSuccessStatus = 200;
constexpr int lastSuccessStatus = 299;

/** Keeps a stream registered with the canceller for as long as it may be running. */
class ScopedRegistration
{
public:
    ScopedRegistration (RequestCanceller& c, juce::WebInputStream& stream)
        : canceller (c), attached (c.attach (stream))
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

/** Reads the whole answer; false when it grows past the cap. */
bool readAnswer (juce::WebInputStream& stream, juce::MemoryBlock& answer)
{
    char chunk[readChunkBytes];

    for (;;)
    {
        const auto bytesRead = stream.read (chunk, readChunkBytes);

        if (bytesRead <= 0)
            return true;

        if (answer.getSize() + static_cast<size_t> (bytesRead) > static_cast<size_t> (maxAnswerBytes))
            return false;

        answer.append (chunk, static_cast<size_t> (bytesRead));
    }
}
} // namespace

void RequestCanceller::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;

    if (active != nullptr)
        active->cancel();
}

bool RequestCanceller::isCancelled() const
{
    const juce::ScopedLock sl (lock);
    return cancelled;
}

bool RequestCanceller::attach (juce::WebInputStream& stream)
{
    const juce::ScopedLock sl (lock);

    if (cancelled)
        return false;

    active = &stream;
    return true;
}

void RequestCanceller::detach() noexcept
{
    const juce::ScopedLock sl (lock);
    active = nullptr;
}

bool RequestCanceller::endedCleanly (juce::WebInputStream& stream) const
{
    const juce::ScopedLock sl (lock);
    return ! cancelled && ! stream.isError();
}

juce::var requestJson (const juce::URL& url,
                       bool isPost,
                       const juce::String& body,
                       int timeoutMs,
                       RequestCanceller& canceller)
{
    const auto usePost = isPost && body.isNotEmpty();

    // The same request URL::createInputStream would build, kept at hand so that another thread
    // can close it while it connects or reads.
    juce::WebInputStream stream (usePost ? url.withPOSTData (body) : url, usePost);
    stream.withExtraHeaders ("Content-Type: application/json")
        .withConnectionTimeout (timeoutMs)
        .withNumRedirectsToFollow (maxServiceRedirects);

    const ScopedRegistration registration (canceller, stream);

    if (! registration.isAttached() || ! stream.connect (nullptr))
        return {};

    const auto status = stream.getStatusCode();

    if (status < firstSuccessStatus || status > lastSuccessStatus)
        return {};

    juce::MemoryBlock answer;

    if (! readAnswer (stream, answer) || ! canceller.endedCleanly (stream))
        return {};

    return parseJsonAnswer (answer);
}

} // namespace vantorel
