// Preloaded into the test host (LD_PRELOAD), this makes a plug-in's service requests look up a
// name whose lookup hangs (HangingLookup.h), as on a system whose name server never answers.
//
// The test builds' site root is the address 127.0.0.1, for which curl looks nothing up; so the
// address each request hands to curl is given the host name hanging_lookup::hostName in its
// place (the plug-in calls curl_easy_setopt through the dynamic linker, which finds this one
// first). Nothing is ever sent: the lookup is the first step of a request, and it never ends.
//
// When the process exits, after the host has closed and unloaded its plug-ins, the hanging
// lookups fail; the threads left in them must then run to their end without crashing. What
// happened is written to the file named by VANTOREL_LOOKUP_REPORT, as two lines:
//   lookups hung: N
//   threads ended: M
// VANTOREL_LOOKUP_TIMEOUT_MS, when set, makes a lookup fail by itself after that long, as a
// resolver's time-out does.

#include "HangingLookup.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace
{
using namespace vantorel::test::hanging_lookup;

// How long the exit waits for the threads that were left in a lookup to end.
constexpr int threadEndWaitMs = 10000;

constexpr std::string_view loopbackHost = "127.0.0.1";
constexpr std::string_view schemeEnd = "://";

/** The address with the loopback host replaced by the name whose lookup hangs. */
std::string withHangingHost (const char* address)
{
    std::string url (address);
    const auto scheme = url.find (schemeEnd);

    if (scheme != std::string::npos && url.compare (scheme + schemeEnd.size(), loopbackHost.size(), loopbackHost) == 0)
        url.replace (scheme + schemeEnd.size(), loopbackHost.size(), hostName);

    return url;
}

__attribute__ ((constructor)) void readSettings()
{
    if (const auto* timeout = std::getenv ("VANTOREL_LOOKUP_TIMEOUT_MS"))
        setTimeoutMs (std::atoi (timeout));
}

__attribute__ ((destructor)) void releaseAndReport()
{
    release();
    waitForThreadsToEnd (threadEndWaitMs);

    if (const auto* path = std::getenv ("VANTOREL_LOOKUP_REPORT"))
    {
        std::ofstream report (path);
        report << "lookups hung: " << lookupsStarted() << "\nthreads ended: " << threadsEnded() << "\n";
    }
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) CURLcode
curl_easy_setopt (CURL* handle, CURLoption option, ...)
{
    using Setter = CURLcode (*) (CURL*, CURLoption, ...);
    static const auto curlSetter = reinterpret_cast<Setter> (dlsym (RTLD_NEXT, "curl_easy_setopt"));

    // The option's number tells the type of its value.
    va_list arguments;
    va_start (arguments, option);
    CURLcode result = CURLE_OK;

    if (option < CURLOPTTYPE_OBJECTPOINT)
    {
        result = curlSetter (handle, option, va_arg (arguments, long));
    }
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    {
        auto* value = va_arg (arguments, void*);

        if (option == CURLOPT_URL && value != nullptr)
            result = curlSetter (handle, option, withHangingHost (static_cast<const char*> (value)).c_str());
        else
            result = curlSetter (handle, option, value);
    }
    else if (option < CURLOPTTYPE_OFF_T)
    {
        result = curlSetter (handle, option, va_arg (arguments, void (*)()));
    }
    else if (option < CURLOPTTYPE_BLOB)
    {
        result = curlSetter (handle, option, va_arg (arguments, curl_off_t));
    }
    else
    {
        result = curlSetter (handle, option, va_arg (arguments, void*));
    }

    va_end (arguments);
    return result;
}
