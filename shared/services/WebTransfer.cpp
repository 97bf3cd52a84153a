#include "WebTransfer.h"

#include <dlfcn.h>

namespace vantorel
{
namespace
{
// The longest single wait for the network; curl shortens it to its own next deadline, and stop()
// ends it at once.
constexpr int maxPollWaitMs = 1000;

// An answer arriving slower than this for as long as the connect time-out is given up.
constexpr long slowestAnswerBytesPerSecond = 100;
constexpr long millisecondsPerSecond = 1000;

// The service speaks HTTP(S) only, and a redirect may not lead anywhere else.
constexpr const char* webProtocols = "http,https";

curl_slist* makeHeaderList (const juce::StringArray& headers)
{
    curl_slist* list = nullptr;

    for (const auto& header : headers)
    {
        auto* longer = curl_slist_append (list, header.toRawUTF8());

        if (longer == nullptr)
        {
            curl_slist_free_all (list);
            return nullptr;
        }

        list = longer;
    }

    return list;
}

/** Keeps the module this code is in (and so libcurl, which it needs) loaded until the process
    ends, whatever the host unloads.

    A closed transfer does not wait for a name lookup still running: libcurl leaves the lookup's
    thread to end on its own (CURLOPT_QUICK_EXIT), in libcurl's code, possibly long after the host
    closed every instance and unloaded the plug-in. Kept loaded, that code is still there then.
    (A thread of our own for the lookups would need the same: it too could not be waited for.) */
void keepModuleLoaded()
{
    static const bool kept = []
    {
        Dl_info module {};

        if (dladdr (reinterpret_cast<void*> (&keepModuleLoaded), &module) == 0 || module.dli_fname == nullptr)
            return false;

        // Adds one reference that nothing releases; RTLD_NODELETE makes even the host's last
        // dlclose leave the module in place.
        return dlopen (module.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();

    juce::ignoreUnused (kept);
}

juce::String userAgent()
{
    const auto* info = curl_version_info (CURLVERSION_NOW);
    return juce::String ("curl/") + (info != nullptr ? info->version : "");
}
} // namespace

WebTransfer::WebTransfer (const WebRequest& request)
    : easy (curl_easy_init()), multi (curl_multi_init()), headerList (makeHeaderList (request.headers)),
      maxAnswerBytes (request.maxAnswerBytes)
{
    if (easy == nullptr || multi == nullptr || (headerList == nullptr && ! request.headers.isEmpty()))
        return;

    keepModuleLoaded();

    const auto connectTimeoutMs = static_cast<long> (request.connectTimeoutMs);
    const auto slowAnswerSeconds = (connectTimeoutMs + millisecondsPerSecond - 1) / millisecondsPerSecond;
    const auto redirects = static_cast<long> (request.maxRedirects);

    // Without CURLOPT_QUICK_EXIT, removing or cleaning up the transfer waits for a name lookup
    // still running, however long the system's resolver takes; a libcurl that does not know the
    // option (before 7.87) could not promise a close that never waits, so the request is not made.
    auto ready = curl_easy_setopt (easy, CURLOPT_URL, request.address.toRawUTF8()) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, webProtocols) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, webProtocols) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent().toRawUTF8()) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headerList) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, redirects > 0 ? 1L : 0L) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, redirects) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, slowestAnswerBytesPerSecond) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, slowAnswerSeconds) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &WebTransfer::receive) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK;

    if (ready && request.postBody.isNotEmpty())
    {
        const auto size = static_cast<curl_off_t> (request.postBody.getNumBytesAsUTF8());
        ready = curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, size) == CURLE_OK
                && curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS, request.postBody.toRawUTF8()) == CURLE_OK;
    }

    added = ready && curl_multi_add_handle (multi, easy) == CURLM_OK;
}

WebTransfer::~WebTransfer()
{
    if (added)
        curl_multi_remove_handle (multi, easy);

    if (easy != nullptr)
        curl_easy_cleanup (easy);

    if (multi != nullptr)
        curl_multi_cleanup (multi);

    curl_slist_free_all (headerList);
}

bool WebTransfer::perform()
{
    if (! added)
        return false;

    for (;;)
    {
        int running = 0;

        if (curl_multi_perform (multi, &running) != CURLM_OK || stopped.load())
            return false;

        if (running == 0)
            break;

        // A stop() after the check above still ends this wait: curl keeps the wake-up for it.
        if (curl_multi_poll (multi, nullptr, 0, maxPollWaitMs, nullptr) != CURLM_OK)
            return false;
    }

    auto result = CURLE_FAILED_INIT;
    int queued = 0;

    while (const auto* message = curl_multi_info_read (multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;

    return result == CURLE_OK && ! stopped.load();
}

void WebTransfer::stop() noexcept
{
    stopped = true;

    if (multi != nullptr)
        curl_multi_wakeup (multi);
}

int WebTransfer::getStatusCode() const
{
    long status = 0;

    if (easy == nullptr || curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return 0;

    return static_cast<int> (status);
}

size_t WebTransfer::receive (char* data, size_t size, size_t count, void* transfer)
{
    auto& self = *static_cast<WebTransfer*> (transfer);
    const auto bytes = size * count;

    // Taking less than was offered makes curl fail the transfer.
    if (self.answer.getSize() + bytes > self.maxAnswerBytes)
        return 0;

    self.answer.append (data, bytes);
    return bytes;
}

} // namespace vantorel
