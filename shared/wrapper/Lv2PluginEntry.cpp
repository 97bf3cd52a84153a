// The plug-in's LV2 entry point: JUCE's descriptor with every function, and every interface its
// extension data hands out, behind the exception guard. The functions and interfaces are JUCE's
// own; only exceptions stop here.

#include "Lv2EntryGuard.h"

#include <lv2/state/state.h>

#include <pthread.h>

namespace vantorel::lv2
{
namespace
{
// JUCE's Turtle writer (juce_lv2_helper, run by the build) asks the plug-in for this extension
// and calls its one function with the library's path; it answers 0 once the files are written.
constexpr const char* turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";
constexpr int turtleRecallFailed = 1;

struct TurtleRecall
{
    int (*doRecall) (const char* libraryPath);
};

/** Makes the call with the calling thread's cancellation held off; one that came meanwhile acts
    after it. JACK's client library stops its process thread with an asynchronous cancel: landing
    in the plug-in's audio code, whose functions are noexcept, its unwinding would end the host
    (std::terminate); after the block the thread ends as the host expects. Changing the state
    makes no system call. */
template <typename Call>
void withCancellationHeldOff (Call&& call)
{
    int previousState = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate (PTHREAD_CANCEL_DISABLE, &previousState);
    call();
    pthread_setcancelstate (previousState, nullptr);
}

const LV2_Descriptor& juceDescriptor()
{
    static const auto* descriptor = juceLv2Descriptor (0);
    return *descriptor;
}

const LV2_State_Interface& stateInterface()
{
    static const auto& juce = *juceExtension<LV2_State_Interface> (juceDescriptor(), LV2_STATE__interface);
    static const LV2_State_Interface guardedState{
        [] (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t flags,
            const LV2_Feature* const* features)
        {
            return guarded (LV2_STATE_ERR_UNKNOWN,
                            [&] { return juce.save (instance, store, handle, flags, features); });
        },
        // A damaged state string (JUCE reads a negative size as an impossible allocation) is refused
        // here, with the parameters as they were.
        [] (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
            std::uint32_t flags, const LV2_Feature* const* features)
        {
            return guarded (LV2_STATE_ERR_UNKNOWN,
                            [&] { return juce.restore (instance, retrieve, handle, flags, features); });
        }
    };
    return guardedState;
}

const TurtleRecall& turtleRecall()
{
    static const auto& juce = *juceExtension<TurtleRecall> (juceDescriptor(), turtleRecallUri);
    static const TurtleRecall guardedRecall{ [] (const char* libraryPath) {
        return guarded (turtleRecallFailed, [&] { return juce.doRecall (libraryPath); });
    } };
    return guardedRecall;
}

const void* extensionData (const char* uri)
{
    static const GuardedExtension extensions[]{
        { LV2_STATE__interface, []() -> const void* { return &stateInterface(); } },
        { turtleRecallUri, []() -> const void* { return &turtleRecall(); } },
    };
    return guardedExtensionData (juceDescriptor(), uri, extensions);
}

const LV2_Descriptor& guardedDescriptor()
{
    static const LV2_Descriptor descriptor{
        juceDescriptor().URI,
        [] (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
            const LV2_Feature* const* features)
        {
            return guarded<LV2_Handle> (nullptr,
                                        [&] {
                                            return juceDescriptor().instantiate (
                                                &juceDescriptor(), sampleRate, bundlePath, features);
                                        });
        },
        [] (LV2_Handle instance, std::uint32_t port, void* data)
        { guarded ([&] { juceDescriptor().connect_port (instance, port, data); }); },
        [] (LV2_Handle instance) { guarded ([&] { juceDescriptor().activate (instance); }); },
        // An exception here would leave the block's outputs as the host gave them.
        [] (LV2_Handle instance, std::uint32_t sampleCount)
        {
            const auto runJuce = [&] { guarded ([&] { juceDescriptor().run (instance, sampleCount); }); };
            withCancellationHeldOff (runJuce);
        },
        [] (LV2_Handle instance) { guarded ([&] { juceDescriptor().deactivate (instance); }); },
        [] (LV2_Handle instance) { guarded ([&] { juceDescriptor().cleanup (instance); }); },
        extensionData
    };
    return descriptor;
}
} // namespace
} // namespace vantorel::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (std::uint32_t index)
{
    using namespace vantorel::lv2;
    return guarded<const LV2_Descriptor*> (
        nullptr,
        [&] { return index == 0 && juceLv2Descriptor (index) != nullptr ? &guardedDescriptor() : nullptr; });
}
