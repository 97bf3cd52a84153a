#include "LocalHttpServer.h"

#include <chrono>

namespace vantorel::test
{
namespace
{
// The step of every poll and sleep, so a set stopping flag is noticed within about this long.
constexpr int pollMs = 20;
// Limit on the bytes buffered for one request before readRequest gives up; it is checked against
// everything received, body included.
constexpr int maxHeaderBytes = 64 * 1024;
// Total time one connection has to deliver a complete request, counted from the start of
// readRequest.
constexpr int requestReadLimitMs = 5000;
// Delay between body bytes for HttpResponse::trickled.
constexpr int trickleIntervalMs = 500;

// Maps the status codes the tests use to their standard reason phrases; any other code still gets
// a well-formed status line with the generic word Status.
juce::String reasonFor (int status)
{
    switch (status)
    {
        case 100: return "Continue";
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default:  return "Status";
    }
}

// Loops because one socket write may send only part of the data; returns false as soon as a write
// sends nothing or fails, leaving the rest unsent.
bool writeAll (juce::StreamingSocket& socket, const std::string& data)
{
    size_t written = 0;

    while (written < data.size())
    {
        const auto n = socket.write (data.data() + written, static_cast<int> (data.size() - written));

        if (n <= 0)
            return false;

        written += static_cast<size_t> (n);
    }

    return true;
}
} // namespace

// Sends the head at once, then waits byteIntervalMs in pollMs steps before each body byte; 500 ms
// is 25 sleeps of 20 ms per byte. A set stopping flag or a failed write ends it early, so the
// destructor never sits out a long trickle.
void LocalHttpServer::writeSlowly (juce::StreamingSocket& connection, const std::string& head,
                                   const std::string& body, int byteIntervalMs)
{
    if (! writeAll (connection, head))
        return;

    for (const auto byte : body)
    {
        for (int waited = 0; waited < byteIntervalMs && ! stopping; waited += pollMs)
            std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));

        if (stopping || ! writeAll (connection, std::string (1, byte)))
            return;
    }
}

// Splits the raw query on '&' and each pair at its first '=', decoding both sides; a pair without
// '=' gives an empty value, and a repeated key keeps the later value because set replaces. For
// "a=1&b=x%20y" the fields are a=1 and b="x y".
juce::StringPairArray HttpRequest::queryFields() const
{
    juce::StringPairArray fields;

    for (const auto& pair : juce::StringArray::fromTokens (query, "&", {}))
        fields.set (juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false)),
                    juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));

    return fields;
}

// Adds the Content-Type header the client sees; the body is moved in unchanged.
HttpResponse HttpResponse::json (std::string text, int status)
{
    HttpResponse response;
    response.status = status;
    response.extraHeaders.add ("Content-Type: application/json");
    response.body = std::move (text);
    return response;
}

// No body is set, so serve sends Content-Length: 0 along with the Location header.
HttpResponse HttpResponse::redirect (const juce::String& location, int status)
{
    HttpResponse response;
    response.status = status;
    response.extraHeaders.add ("Location: " + location);
    return response;
}

// Same as json with status 200, plus the per-byte delay that makes serve go through writeSlowly.
HttpResponse HttpResponse::trickled (std::string text)
{
    auto response = json (std::move (text));
    response.byteIntervalMs = trickleIntervalMs;
    return response;
}

// Only the flag is set: serve records the request, then holds the connection without writing until
// stopping is set.
HttpResponse HttpResponse::silent()
{
    HttpResponse response;
    response.neverAnswer = true;
    return response;
}

// Port 0 lets the system pick a free port; if creating the listener fails, port stays 0 and
// getRoot names port 0.
LocalHttpServer::LocalHttpServer (Handler handlerToUse) : handler (std::move (handlerToUse))
{
    if (listener.createListener (0, "127.0.0.1"))
        port = listener.getBoundPort();

    // Started last, once the handler and listener are set up, because acceptLoop and serve use
    // them from other threads.
    acceptThread = std::thread ([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer()
{
    // Set first so the accept loop and every connection loop, including silent and trickled
    // answers, leave their polls within about pollMs.
    stopping = true;
    // Joining the accept thread before taking the list ensures no thread is added after the swap.
    acceptThread.join();

    std::vector<std::thread> threads;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Swapped out under the lock but joined outside it, because serve takes the same mutex to
        // record requests and answers and would block forever against a join made under it.
        threads.swap (connectionThreads);
    }

    for (auto& t : threads)
        t.join();

    // Closed only after every thread is joined, so nothing still polls the listener.
    listener.close();
}

juce::String LocalHttpServer::getRoot() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

// Returns a copy, so callers read it without holding the lock while connection threads keep adding
// to it.
std::vector<HttpRequest> LocalHttpServer::getRequests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return requests;
}

// An exact, case-sensitive match on the path, which never includes the query.
std::vector<HttpRequest> LocalHttpServer::getRequestsTo (const juce::String& path) const
{
    std::vector<HttpRequest> matching;

    for (auto& r : getRequests())
        if (r.path == path)
            matching.push_back (r);

    return matching;
}

// An empty path counts every entry; otherwise only exact matches count, so path "" with count 2 is
// met by any two entries. Callers hold the mutex.
size_t LocalHttpServer::countMatching (const std::vector<juce::String>& paths, const juce::String& path) const
{
    if (path.isEmpty())
        return paths.size();

    return static_cast<size_t> (std::count (paths.begin(), paths.end(), path));
}

// Rebuilds the path list under the lock on each wakeup; serve notifies after recording, so the
// predicate sees each new request. Returns false if the count is not reached by the timeout.
bool LocalHttpServer::waitForRequests (const juce::String& path, size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&]
                             {
                                 std::vector<juce::String> paths;

                                 for (auto& r : requests)
                                     paths.push_back (r.path);

                                 return countMatching (paths, path) >= count;
                             });
}

// answeredPaths grows only after the response is written and the connection closed, so a true
// result means the client has had its whole answer.
bool LocalHttpServer::waitForAnswers (const juce::String& path, size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&]
                             { return countMatching (answeredPaths, path) >= count; });
}

// Uses a short readiness wait instead of blocking in accept, so the stopping flag is checked again
// at least every pollMs.
void LocalHttpServer::acceptLoop()
{
    while (! stopping)
    {
        if (listener.waitUntilReady (true, pollMs) != 1)
            continue;

        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        if (connection == nullptr)
            continue;

        // The thread is added under the lock so the destructor's swap cannot miss it; the raw
        // pointer carries ownership into the thread, where serve wraps it again.
        const std::lock_guard<std::mutex> lock (mutex);
        connectionThreads.emplace_back ([this, c = connection.release()]() mutable
                                        { serve (std::unique_ptr<juce::StreamingSocket> (c)); });
    }
}

// Collects reads until the blank line that ends the head, parses it once, then waits until
// Content-Length body bytes are there. If the head ends at index 50 and Content-Length is 10, the
// body is bytes 54 to 63 and it returns once 64 bytes are in. Returns false on stop, deadline,
// buffer limit, a closed peer or a read error.
bool LocalHttpServer::readRequest (juce::StreamingSocket& connection, HttpRequest& request)
{
    std::string received;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (requestReadLimitMs);
    size_t headerEnd = std::string::npos;
    size_t contentLength = 0;
    bool sentContinue = false;

    for (;;)
    {
        if (headerEnd == std::string::npos)
        {
            headerEnd = received.find ("\r\n\r\n");

            if (headerEnd != std::string::npos)
            {
                const auto head = juce::String::fromUTF8 (received.data(), static_cast<int> (headerEnd));
                auto lines = juce::StringArray::fromLines (head);
                // Method and target are the first two space-separated tokens; the HTTP version is
                // ignored.
                const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
                request.method = requestLine[0];
                const auto target = requestLine[1];
                request.path = target.upToFirstOccurrenceOf ("?", false, false);
                request.query = target.fromFirstOccurrenceOf ("?", false, false);
                request.headers.setIgnoresCase (true);

                // Each header line splits at its first colon, so a value such as host:port stays
                // whole; a repeated header keeps the last value.
                for (int i = 1; i < lines.size(); ++i)
                    request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                         lines[i].fromFirstOccurrenceOf (":", false, false).trim());

                // A missing or non-numeric header reads as 0, so no body is awaited.
                contentLength = static_cast<size_t> (request.headers["Content-Length"].getLargeIntValue());
            }
        }

        if (headerEnd != std::string::npos)
        {
            // Answered once, so a client that waits for this interim reply before sending its body
            // is not stalled until the deadline.
            if (! sentContinue && request.headers["Expect"].equalsIgnoreCase ("100-continue"))
            {
                sentContinue = true;
                writeAll (connection, "HTTP/1.1 100 Continue\r\n\r\n");
            }

            // Skips the four bytes of the blank-line terminator.
            const auto bodyStart = headerEnd + 4;

            if (received.size() >= bodyStart + contentLength)
            {
                request.body = juce::String::fromUTF8 (received.data() + bodyStart, static_cast<int> (contentLength));
                return true;
            }
        }

        // Checked only after the completeness test, so a request already fully buffered is still
        // accepted after the deadline.
        if (stopping || juce::Time::getMillisecondCounter() > deadline || received.size() > maxHeaderBytes)
            return false;

        if (connection.waitUntilReady (true, pollMs) != 1)
            continue;

        char buffer[4096];
        const auto n = connection.read (buffer, sizeof (buffer), false);

        // Zero means the peer closed before sending a complete request.
        if (n <= 0)
            return false;

        received.append (buffer, static_cast<size_t> (n));
    }
}

// A request that fails to parse is neither recorded nor answered.
void LocalHttpServer::serve (std::unique_ptr<juce::StreamingSocket> connection)
{
    HttpRequest request;

    if (! readRequest (*connection, request))
        return;

    HttpResponse response;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Recorded before the handler runs, so a waiter sees the request even when its answer is
        // silent.
        requests.push_back (request);
    }

    changed.notify_all();

    // Called outside the mutex, so a handler may call getRequests.
    response = handler (request);

    // The connection stays open and silent until the destructor sets stopping, and the path is
    // never added to answeredPaths.
    if (response.neverAnswer)
    {
        while (! stopping)
            std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));

        return;
    }

    std::string head = "HTTP/1.1 " + std::to_string (response.status) + " "
                       + reasonFor (response.status).toStdString() + "\r\n";
    // The length comes from the whole body, so a trickled body is announced in full before its
    // first byte.
    head += "Content-Length: " + std::to_string (response.body.size()) + "\r\n";
    head += "Connection: close\r\n";

    for (auto& h : response.extraHeaders)
        head += h.toStdString() + "\r\n";

    head += "\r\n";

    if (response.byteIntervalMs > 0)
        writeSlowly (*connection, head, response.body, response.byteIntervalMs);
    else
        writeAll (*connection, head + response.body);

    // Closed before the answer is recorded, so waitForAnswers implies the client has reached the
    // end of the stream.
    connection->close();

    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Recorded even when a write failed part way.
        answeredPaths.push_back (request.path);
    }

    changed.notify_all();
}

} // namespace vantorel::test
