#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::test
{

/** One request as the server received it. */
struct HttpRequest
{
    juce::String method;
    juce::String path;
    juce::String query;                 // raw, still URL-encoded, without the "?"
    juce::StringPairArray headers;      // names compared without regard to case
    juce::String body;

    /** The query's fields in their order, decoded. */
    juce::StringPairArray queryFields() const;
};

/** What the server sends back; `neverAnswer` holds the connection open, silent, until the server
    is destroyed; a body with `byteIntervalMs` set goes out one byte at a time. */
struct HttpResponse
{
    int status = 200;
    juce::StringArray extraHeaders;
    std::string body;
    bool neverAnswer = false;
    int byteIntervalMs = 0;

    static HttpResponse json (std::string text, int status = 200);
    static HttpResponse redirect (const juce::String& location, int status = 302);
    static HttpResponse silent();

    /** A JSON answer whose body trickles in, a byte every half second. */
    static HttpResponse trickled (std::string text);
};

/** A small HTTP/1.1 server on 127.0.0.1 and a free port, for tests only: each connection gets
    one scripted answer and is then closed. Every request is recorded. */
class LocalHttpServer
{
public:
    using Handler = std::function<HttpResponse (const HttpRequest&)>;

    explicit LocalHttpServer (Handler handlerToUse);
    ~LocalHttpServer();

    /** "http://127.0.0.1:<port>", the root to hand to the client under test. */
    juce::String getRoot() const;

    std::vector<HttpRequest> getRequests() const;
    std::vector<HttpRequest> getRequestsTo (const juce::String& path) const;

    /** Waits until this many requests to the path (any path when empty) have arrived. */
    bool waitForRequests (const juce::String& path, size_t count, int timeoutMs) const;

    /** Waits until this many answers to the path have been written and their connections closed. */
    bool waitForAnswers (const juce::String& path, size_t count, int timeoutMs) const;

private:
    void acceptLoop();
    void serve (std::unique_ptr<juce::StreamingSocket> connection);
    bool readRequest (juce::StreamingSocket& connection, HttpRequest& request);
    void writeSlowly (juce::StreamingSocket& connection, const std::string& head, const std::string& body,
                      int byteIntervalMs);
    size_t countMatching (const std::vector<juce::String>& paths, const juce::String& path) const;

    Handler handler;
    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<bool> stopping { false };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<HttpRequest> requests;
    std::vector<juce::String> answeredPaths;

    std::thread acceptThread;
    std::vector<std::thread> connectionThreads;   // guarded by mutex
};

} // namespace vantorel::test
