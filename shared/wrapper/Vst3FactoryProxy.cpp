/*
 * Wraps JUCE's plug-in factory so that the host sees one factory whose calls all pass straight
 * through, except createInstance. createInstance offers each new object to ComponentProxy::wrap
 * and hands the host the proxy when wrap gives one. The factory counts its own references,
 * starting at one for its creator. When the last one goes, it calls onLastRelease and then deletes
 * itself.
 */
#include "Vst3FactoryProxy.h"

#include "Vst3ComponentProxy.h"

#include <utility>

namespace vantorel::vst3
{
using namespace Steinberg;

FactoryProxy::FactoryProxy (IPtr<IPluginFactory3> juceFactory)
    : juce (std::move (juceFactory))
{
}

tresult PLUGIN_API FactoryProxy::queryInterface (const TUID iid, void** obj)
{
    // Only the four factory interfaces are answered, each through the IPluginFactory3 base; the
    // reference added here is the caller's to release.
    for (const auto* own : { FUnknown_iid, IPluginFactory_iid, IPluginFactory2_iid, IPluginFactory3_iid })
    {
        if (FUnknownPrivate::iidEqual (iid, own))
        {
            addRef();
            *obj = static_cast<IPluginFactory3*> (this);
            return kResultOk;
        }
    }

    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API FactoryProxy::addRef()
{
    return ++references;
}

uint32 PLUGIN_API FactoryProxy::release()
{
    // The atomic decrement's own result is used, not a second read, so only one caller ever sees
    // zero and deletes.
    const auto left = --references;

    if (left == 0)
    {
        // The callback runs while the object is still whole, so the entry point can stop handing
        // out this factory before it is freed.
        if (onLastRelease != nullptr)
            onLastRelease (this);

        delete this;
    }

    return left;
}

tresult PLUGIN_API FactoryProxy::createInstance (FIDString cid, FIDString iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;

    *obj = nullptr;
    FUnknown* created = nullptr;

    // Asking for FUnknown first lets wrap inspect the object before it is narrowed to the host's
    // iid; success with a null object still answers kNoInterface.
    if (const auto result = juce->createInstance (cid, FUnknown_iid, reinterpret_cast<void**> (&created));
        result != kResultOk || created == nullptr)
        return result != kResultOk ? result : kNoInterface;

    // owned adopts the reference createInstance gave, released at return; the host keeps only the
    // one queryInterface adds.
    const auto instance = owned (created);

    // The processing component goes out behind the proxy; anything else as JUCE made it.
    if (auto* proxy = ComponentProxy::wrap (*instance))
    {
        // The proxy is adopted without an added reference and released at return, as with instance
        // above.
        const auto wrapped = owned (static_cast<Vst::IComponent*> (proxy));
        return wrapped->queryInterface (reinterpret_cast<const char*> (iid), obj);
    }

    return instance->queryInterface (reinterpret_cast<const char*> (iid), obj);
}

tresult PLUGIN_API FactoryProxy::getFactoryInfo (PFactoryInfo* info)
{
    // From here on JUCE's answers pass through unchanged, so class counts and infos are JUCE's
    // own.
    return juce->getFactoryInfo (info);
}

int32 PLUGIN_API FactoryProxy::countClasses()
{
    return juce->countClasses();
}

tresult PLUGIN_API FactoryProxy::getClassInfo (int32 index, PClassInfo* info)
{
    return juce->getClassInfo (index, info);
}

tresult PLUGIN_API FactoryProxy::getClassInfo2 (int32 index, PClassInfo2* info)
{
    return juce->getClassInfo2 (index, info);
}

tresult PLUGIN_API FactoryProxy::getClassInfoUnicode (int32 index, PClassInfoW* info)
{
    return juce->getClassInfoUnicode (index, info);
}

tresult PLUGIN_API FactoryProxy::setHostContext (FUnknown* context)
{
    return juce->setHostContext (context);
}

} // namespace vantorel::vst3
