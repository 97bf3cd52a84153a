#pragma once

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>

#include <atomic>

namespace vantorel::vst3
{

/** The plug-in's factory as the host sees it: JUCE's factory, except that the processing
    component it creates is handed out behind a ComponentProxy. Every other call, and every
    other class (the edit controller), passes straight on. */
class FactoryProxy final : public Steinberg::IPluginFactory3
{
public:
    /** The factory that wraps JUCE's; holds one reference to it and has one of its own. */
    explicit FactoryProxy (Steinberg::IPtr<Steinberg::IPluginFactory3> juceFactory);

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPluginFactory
    Steinberg::tresult PLUGIN_API getFactoryInfo (Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo (Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::FIDString cid,
                                                  Steinberg::FIDString iid,
                                                  void** obj) override;

    // IPluginFactory2
    Steinberg::tresult PLUGIN_API getClassInfo2 (Steinberg::int32 index,
                                                 Steinberg::PClassInfo2* info) override;

    // IPluginFactory3
    Steinberg::tresult PLUGIN_API getClassInfoUnicode (Steinberg::int32 index,
                                                       Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext (Steinberg::FUnknown* context) override;

    /** Called with the proxy when its last reference goes, just before it is deleted. */
    void (*onLastRelease) (FactoryProxy*) = nullptr;

private:
    ~FactoryProxy() = default;

    std::atomic<Steinberg::uint32> references{ 1 };
    Steinberg::IPtr<Steinberg::IPluginFactory3> juce;
};

} // namespace vantorel::vst3
