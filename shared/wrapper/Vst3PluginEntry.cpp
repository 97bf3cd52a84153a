// The plug-in's VST3 entry point: JUCE's factory behind FactoryProxy, whose components split a
// block longer than the host announced into pieces JUCE's component is prepared for.

#include "Vst3FactoryProxy.h"
#include "Vst3JuceEntry.h"

namespace vantorel::vst3
{
namespace
{
/** The factory handed out, while the host holds it: as JUCE does with its own, every call
    answers the same factory with one more reference. */
FactoryProxy* liveFactory = nullptr;

void forgetFactory (FactoryProxy* factory)
{
    if (liveFactory == factory)
        liveFactory = nullptr;
}

Steinberg::IPluginFactory* factory()
{
    using namespace Steinberg;

    if (liveFactory != nullptr)
    {
        liveFactory->addRef();
        return liveFactory;
    }

    const auto juce = owned (juceVst3GetPluginFactory());

    if (juce == nullptr)
        return nullptr;

    void* found = nullptr;

    if (juce->queryInterface (IPluginFactory3_iid, &found) != kResultOk)
    {
        // Not one this layer knows how to wrap: JUCE's own, unwrapped.
        juce->addRef();
        return juce;
    }

    liveFactory = new FactoryProxy (owned (static_cast<IPluginFactory3*> (found)));
    liveFactory->onLastRelease = forgetFactory;
    return liveFactory;
}
} // namespace
} // namespace vantorel::vst3

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    return vantorel::vst3::factory();
}
