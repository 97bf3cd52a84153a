#pragma once

#include "TestHost.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <string>

namespace vantorel::integration
{

/** A VST3 module loaded into the test's own process as a host loads it (its library is never
    unloaded): its factory, the classes it makes, the identifiers of its parameters. */
class Vst3Module
{
public:
    explicit Vst3Module (const PluginBinary& vst3);
    ~Vst3Module();

    Steinberg::IPluginFactory& factory() const { return *pluginFactory; }

    /** A new instance of the module's class of this category (kVstAudioEffectClass or
        kVstComponentControllerClass) through the interface `iid`; null when it makes none. */
    Steinberg::FUnknown* create (const char* category, const Steinberg::TUID iid) const;

    /** A new processing component and its edit controller, initialised and connected, with the
        main input and output buses switched on. */
    struct Instance
    {
        Steinberg::IPtr<Steinberg::Vst::IComponent> component;
        Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
        Steinberg::IPtr<Steinberg::Vst::IEditController> controller;

        ~Instance();
    };

    Instance instantiate() const;

    /** The state the component saves into a host's session. */
    static juce::MemoryBlock stateOf (Steinberg::Vst::IComponent& component);

    /** The identifier of the parameter with this title, or -1. */
    static long long parameterIdOf (Steinberg::Vst::IEditController& controller, const std::u16string& title);

private:
    void* library = nullptr;
    Steinberg::IPtr<Steinberg::IPluginFactory> pluginFactory;
};

/** The interface `Interface` (identifier `iid`) of an object, or null. */
template <typename Interface>
Steinberg::IPtr<Interface> interfaceOf (Steinberg::FUnknown* object, const Steinberg::TUID iid)
{
    void* found = nullptr;

    if (object == nullptr || object->queryInterface (iid, &found) != Steinberg::kResultOk)
        return {};

    return Steinberg::owned (static_cast<Interface*> (found));
}

} // namespace vantorel::integration
