#pragma once

#include <juce_core/juce_core.h>

#include <curl/curl.h>

#include <atomic>

namespace vantorel
{

/** What one web request asks for. */
struct WebRequest
{
    juce::String address;      // the whole address, query included
    juce::String postBody;     // sent as a POST when not empty; otherwise the request is a GET
    juce::StringArray headers; // "Name: value" lines
    int connectTimeoutMs = 0;
    int maxRedirects = 0;
    size_t maxAnswerBytes = 0;
};

/** One HTTP(S) request, run by libcurl on the calling thread, that another thread can end at once
    while it connects, shakes hands, or waits for or reads the answer.

    JUCE's web stream cannot promise that: closed from another thread, its thread stays in
    select() until one of curl's own time-outs passes, which for a connection that is never
    accepted is the whole connect time-out. Here the thread waits in curl_multi_poll, which
    stop() wakes. Nor does destroying it wait for a name lookup still running: the system's
    resolver cannot be interrupted, so libcurl leaves the lookup's thread to end by itself, and
    this module stays loaded for it (see keepModuleLoaded in the source).
*/
class WebTransfer
{
public:
    explicit WebTransfer (const WebRequest& request);
    ~WebTransfer();

    /** Runs the request to its end. False when it could not be made, failed, was stopped, or its
        answer grew past the cap. */
    bool perform();

    /** Any thread, while the object lives: ends a running perform() at once, and makes a later one
        fail at once. */
    void stop() noexcept;

    /** The HTTP status of the last response (after redirects), 0 without one. */
    int getStatusCode() const;

    /** The last response's body. */
    const juce::MemoryBlock& getAnswer() const noexcept { return answer; }

private:
    static size_t receive (char* data, size_t size, size_t count, void* transfer);

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    bool added = false;
    std::atomic<bool> stopped { false };

    const size_t maxAnswerBytes;
    juce::MemoryBlock answer;

    JUCE_DECLARE_NON_COPYABLE (WebTransfer)
};

} // namespace vantorel
