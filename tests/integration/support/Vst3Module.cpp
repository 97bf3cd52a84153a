/*
 * Loads a VST3 bundle's shared library into the test process, makes a component and an edit
 * controller from its factory and wires them up as a host would, and reads a component's state and
 * parameter ids. Construction calls ModuleEntry and takes the factory; instantiate builds an
 * Instance whose destructor disconnects and terminates it; the module's destructor drops the
 * factory before ModuleExit, so instances should go before the module does.
 */
#include "Vst3Module.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

namespace vantorel::integration
{
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
std::string libraryOf (const PluginBinary& vst3)
{
    const juce::File bundle (vst3.path);
    // "Echo.vst3" gives Echo.vst3/Contents/x86_64-linux/Echo.so; only this architecture's folder
    // is looked in.
    return bundle.getChildFile ("Contents/x86_64-linux/" + bundle.getFileNameWithoutExtension() + ".so")
        .getFullPathName()
        .toStdString();
}

template <typename Function>
Function symbolOf (void* library, const char* name)
{
    // A library that did not open gives a null symbol rather than a dlsym call on null.
    return library != nullptr ? reinterpret_cast<Function> (dlsym (library, name)) : nullptr;
}
} // namespace

Vst3Module::Vst3Module (const PluginBinary& vst3)
    : library (dlopen (libraryOf (vst3).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
{
    const auto moduleEntry = symbolOf<bool (*) (void*)> (library, "ModuleEntry");
    const auto getPluginFactory = symbolOf<IPluginFactory* (*) ()> (library, "GetPluginFactory");

    if (moduleEntry == nullptr || getPluginFactory == nullptr || ! moduleEntry (library))
    {
        const auto* error = dlerror();
        ADD_FAILURE() << "cannot load " << libraryOf (vst3) << ": "
                      << (error != nullptr ? error : "no entry point");
        // Returning here leaves pluginFactory null after recording the failure.
        return;
    }

    // owned takes over the reference GetPluginFactory returned without adding one.
    pluginFactory = owned (getPluginFactory());
}

Vst3Module::~Vst3Module()
{
    // The factory is released before ModuleExit so the module does not shut down under a live
    // reference.
    pluginFactory = nullptr;

    if (const auto moduleExit = symbolOf<bool (*)()> (library, "ModuleExit"))
        moduleExit();
}

FUnknown* Vst3Module::create (const char* category, const TUID iid) const
{
    // Classes are tried in index order; those of another category, or that fail to create, are
    // skipped and the first created instance is returned.
    for (int32 i = 0; i < pluginFactory->countClasses(); ++i)
    {
        PClassInfo info{};

        if (pluginFactory->getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, category) != 0)
            continue;

        void* created = nullptr;

        if (pluginFactory->createInstance (info.cid, iid, &created) == kResultOk)
            return static_cast<FUnknown*> (created);
    }

    return nullptr;
}

Vst3Module::Instance Vst3Module::instantiate() const
{
    Instance instance;
    instance.component = owned (static_cast<IComponent*> (create (kVstAudioEffectClass, IComponent_iid)));
    instance.controller =
        owned (static_cast<IEditController*> (create (kVstComponentControllerClass, IEditController_iid)));

    // Returning early hands back a partial instance, which the Instance destructor copes with
    // because it checks each pointer.
    if (instance.component == nullptr || instance.controller == nullptr)
    {
        ADD_FAILURE() << "the module makes no component or no controller";
        return instance;
    }

    // The processor is the component itself seen through IAudioProcessor; interfaceOf gives null
    // if it lacks that interface.
    instance.processor = interfaceOf<IAudioProcessor> (instance.component, IAudioProcessor_iid);
    // Both sides are initialised without a host context.
    EXPECT_EQ (instance.component->initialize (nullptr), kResultOk);
    EXPECT_EQ (instance.controller->initialize (nullptr), kResultOk);

    const auto componentPoint = interfaceOf<IConnectionPoint> (instance.component, IConnectionPoint_iid);
    const auto controllerPoint = interfaceOf<IConnectionPoint> (instance.controller, IConnectionPoint_iid);
    // Connections go both ways so either side's messages reach the other.
    EXPECT_EQ (componentPoint->connect (controllerPoint), kResultOk);
    EXPECT_EQ (controllerPoint->connect (componentPoint), kResultOk);

    // A host switches on the buses it feeds: the main input and output.
    EXPECT_EQ (instance.component->activateBus (kAudio, kInput, 0, true), kResultOk);
    EXPECT_EQ (instance.component->activateBus (kAudio, kOutput, 0, true), kResultOk);
    return instance;
}

Vst3Module::Instance::~Instance()
{
    // Disconnecting happens before terminating, while both sides are still initialised; the
    // controller is then terminated before the component.
    const auto componentPoint = interfaceOf<IConnectionPoint> (component, IConnectionPoint_iid);
    const auto controllerPoint = interfaceOf<IConnectionPoint> (controller, IConnectionPoint_iid);

    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }

    if (controller != nullptr)
        controller->terminate();

    if (component != nullptr)
        component->terminate();
}

namespace
{
/** A host's stream that only takes what the component writes. */
class WrittenState final : public IBStream
{
public:
    // Grows by each write, in order.
    juce::MemoryBlock bytes;

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // A negative count is refused before it is cast to a size.
        if (numBytes < 0)
            return kInvalidArgument;

        bytes.append (buffer, (size_t) numBytes);

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    // Reading and seeking are refused, so a component that seeks back while saving fails in
    // getState.
    tresult PLUGIN_API read (void*, int32, int32*) override { return kNotImplemented; }
    tresult PLUGIN_API seek (int64, int32, int64*) override { return kNotImplemented; }
    // The position is always the end of what has been written.
    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = (int64) bytes.getSize();

        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID, void**) override { return kNoInterface; }
    // The stream lives on stateOf's stack, so reference counting is a no-op and nothing ever
    // deletes it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};
} // namespace

juce::MemoryBlock Vst3Module::stateOf (IComponent& component)
{
    WrittenState state;
    EXPECT_EQ (component.getState (&state), kResultOk);
    // Whatever was written is returned even when getState fails; the failure is only recorded.
    return state.bytes;
}

long long Vst3Module::parameterIdOf (IEditController& controller, const std::u16string& title)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        ParameterInfo info{};

        // The title is compared up to its first zero character, and the first parameter that
        // matches wins.
        if (controller.getParameterInfo (i, info) == kResultOk
            && std::u16string (reinterpret_cast<const char16_t*> (info.title)) == title)
            return info.id;
    }

    // ParamID is unsigned 32-bit, so returning long long keeps -1 apart from every real id.
    return -1;
}

} // namespace vantorel::integration
