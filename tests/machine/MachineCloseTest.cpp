#include "ProcessorTestRig.h"
#include "shared/services/SiteRoot.h"
#include "support/BusyCores.h"
#include "support/RecordingLogger.h"
#include "support/StalledListener.h"
#include "support/TestSiteRoot.h"

#include <gtest/gtest.h>

#include <thread>

namespace vantorel::machine
{
namespace
{
constexpr float oversample4x = 0.0f;
constexpr float oversample8x = 1.0f;

// A host block of four million samples makes every engine build long enough, on busy cores,
// for the close to arrive while the builder is still at it.
constexpr int hugeBlockSize = 1 << 22;
constexpr int ordinaryBlockSize = 512;
constexpr int audioBlockSize = 64;

// Past the builder's settle time (120 ms): the rebuild has begun by then.
constexpr auto buildUnderWay = std::chrono::milliseconds (400);

constexpr int busyLoopsPerCore = 16;
constexpr int connectWaitMs = 60000;

// The host deletes an instance whatever its threads are doing. On a busy machine that can take
// longer than usual, but no thread of the instance may be killed: a killed thread takes the host
// down with it.
TEST (MachineLifecycle, ClosingWhileItsThreadsWorkWaitsForThemAndKillsNone)
{
    struct Case
    {
        const char* name;
        int blockSize;
        bool rebuilding;
        bool serviceStalled;
    };

    const Case cases[] = { { "builder building an 8x engine", hugeBlockSize, true, false },
                           { "service thread connecting", ordinaryBlockSize, false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The instance's threads start confined to two cores, which get busy once it is prepared.
        const test::BusyCores confined (2, 0);
        test::RecordingLogger logger;
        test::StalledListener stalled;
        const auto siteRoot = c.serviceStalled ? stalled.getRoot() : siteRootDefault();
        const vantorel::testing::ScopedSiteRoot root (siteRoot);

        auto rig = std::make_unique<testing::ProcessorRig>();
        rig->set ("oversample", oversample4x);
        rig->prepare (48000.0, c.blockSize);
        const test::BusyCores busy (2, busyLoopsPerCore);

        if (c.rebuilding)
        {
            rig->set ("oversample", oversample8x);
            rig->run (testing::sineInput (2, audioBlockSize, 48000.0), audioBlockSize);
            std::this_thread::sleep_for (buildUnderWay);
        }

        if (c.serviceStalled)
        {
            ASSERT_TRUE (stalled.waitForConnectingClients (1, connectWaitMs));
        }

        rig.reset();
        EXPECT_TRUE (logger.messages().isEmpty()) << logger.messages().joinIntoString ("\n");
    }
}

} // namespace
} // namespace vantorel::machine
