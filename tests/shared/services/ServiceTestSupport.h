#pragma once

#include "LocalHttpServer.h"
#include "SettingsTestSupport.h"
#include "shared/services/OnlineServices.h"

#include <map>

namespace vantorel::test
{

constexpr const char* configPath = "/api/plugin/config";
constexpr const char* latestPath = "/api/plugin/latest";
constexpr const char* ackPath = "/api/plugin/news/ack";

// Generous bounds for waiting on the loopback server; a healthy run needs a few milliseconds.
#if VANTOREL_SANITIZED
constexpr int serverWaitMs = 60000;
#else
constexpr int serverWaitMs = 10000;
#endif

/** A server answering each path with one fixed response; unknown paths get 404. */
inline LocalHttpServer::Handler answersByPath (std::map<juce::String, HttpResponse> answers)
{
    return [answers = std::move (answers)] (const HttpRequest& request)
    {
        const auto found = answers.find (request.path);
        return found != answers.end() ? found->second : HttpResponse::json ("{}", 404);
    };
}

inline std::unique_ptr<OnlineServices> makeServices (const juce::String& siteRoot)
{
    return std::make_unique<OnlineServices> ("machine", "Vantorel Machine", "1.08", 108, siteRoot);
}

/** The processor constructor's steps: load, save, start. */
inline void startLikeAProcessor (OnlineServices& services)
{
    services.loadSettings();
    services.saveSettings();
    services.startServiceThread();
}

/** Lets the first two fetches finish and stops the thread, so that the state can be read. The
    request is not cancelled here (only the destructor does that), so the answer is applied. */
inline bool finishFirstFetches (OnlineServices& services, const LocalHttpServer& server)
{
    const auto answered = server.waitForAnswers (latestPath, 1, serverWaitMs);
    return services.stopThread (serverWaitMs) && answered;
}

} // namespace vantorel::test
