#include "machine/VantorelAudioProcessor.h"
#include "shared/services/LocalHttpServer.h"
#include "support/TestSiteRoot.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vantorel::machine
{
namespace
{
using Clock = std::chrono::steady_clock;

TEST (MachineServices, ConstructionReturnsAtOnceAndCreatesTheSettingsFile)
{
    const auto start = Clock::now();
    auto processor = std::make_unique<VantorelAudioProcessor>();
    EXPECT_LT (Clock::now() - start, std::chrono::milliseconds (1000));

    const auto settings = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Vantorel/machine.settings");
    EXPECT_TRUE (settings.existsAsFile());
    EXPECT_TRUE (processor->getOnlineServices().getInstallId().isNotEmpty());
}

// A service that accepts the connection and never answers must not hold up the host when it
// deletes the plug-in: the request is abandoned and the destructor returns within 3 seconds.
TEST (MachineServices, DestroyingWhileTheServiceNeverAnswersReturnsWithinThreeSeconds)
{
    vantorel::test::LocalHttpServer server (
        [] (const vantorel::test::HttpRequest&) { return vantorel::test::HttpResponse::silent(); });
    const vantorel::testing::ScopedSiteRoot root (server.getRoot());

    auto processor = std::make_unique<VantorelAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (server.waitForRequests ("/api/plugin/config", 1, 5000));

    const auto start = Clock::now();
    processor.reset();
    EXPECT_LT (Clock::now() - start, std::chrono::milliseconds (3000));
}

} // namespace
} // namespace vantorel::machine
