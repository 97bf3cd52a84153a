#include "Preparation.h"

#include "MessagePump.h"

namespace vantorel::testhost
{

void prepareInstance (LoadedPlugin& plugin, double sampleRate, int blockSize)
{
    auto& instance = *plugin.instance;
    instance.prepareToPlay (sampleRate, blockSize);

    // JUCE's VST3 hosting reads the latency before the module runs its own prepareToPlay and
    // hears of the new value only later, through the module's message thread. Preparing again
    // makes the value read up front the one the first preparation set.
    if (plugin.isVst3())
    {
        instance.releaseResources();
        instance.prepareToPlay (sampleRate, blockSize);
    }

    deliverMessagesFor (settleMs);
}

} // namespace vantorel::testhost
