// The editor's LV2 entry point: JUCE's UI descriptor with every function, and every interface its
// extension data hands out, behind the exception guard. The functions and interfaces are JUCE's
// own; only exceptions stop here.

#include "Lv2EntryGuard.h"

#include <lv2/options/options.h>

namespace vantorel::lv2
{
namespace
{
// Answered when JUCE's resize call throws, so a host reads the size as not taken.
constexpr int resizeRefused = 1;   // a UI's resize answers 0 once it has taken the size
// Answered when JUCE's idle call throws, so a host reads the UI as still open.
constexpr int idleUiStillOpen = 0; // its idle call answers non-zero once the UI has closed

// Looked up once, on the first call. lv2ui_descriptor hands out the guarded descriptor only after
// checking that JUCE's descriptor at index 0 is not null, so every call here follows that check.
const LV2UI_Descriptor& juceDescriptor()
{
    static const auto* descriptor = juceLv2UiDescriptor (0);
    return *descriptor;
}

const LV2UI_Resize& resizeInterface()
{
    // The guarded copy keeps JUCE's handle, so a host's resize calls reach JUCE with the handle
    // JUCE gave.
    static const auto& juce = *juceExtension<LV2UI_Resize> (juceDescriptor(), LV2_UI__resize);
    static const LV2UI_Resize guardedResize{
        juce.handle, [] (LV2UI_Feature_Handle handle, int width, int height)
        { return guarded (resizeRefused, [&] { return juce.ui_resize (handle, width, height); }); }
    };
    return guardedResize;
}

const LV2UI_Idle_Interface& idleInterface()
{
    static const auto& juce = *juceExtension<LV2UI_Idle_Interface> (juceDescriptor(), LV2_UI__idleInterface);
    // The lambda captures nothing; it reaches JUCE's idle through the static reference, so it can
    // convert to the plain function pointer the interface holds.
    static const LV2UI_Idle_Interface guardedIdle{ [] (LV2UI_Handle ui) {
        return guarded (idleUiStillOpen, [&] { return juce.idle (ui); });
    } };
    return guardedIdle;
}

const LV2_Options_Interface& optionsInterface()
{
    static const auto& juce =
        *juceExtension<LV2_Options_Interface> (juceDescriptor(), LV2_OPTIONS__interface);
    // The cast gives the fallback the uint32_t type that the options functions return.
    static const LV2_Options_Interface guardedOptions{
        [] (LV2_Handle ui, LV2_Options_Option* options)
        { return guarded ((std::uint32_t) LV2_OPTIONS_ERR_UNKNOWN, [&] { return juce.get (ui, options); }); },
        [] (LV2_Handle ui, const LV2_Options_Option* options)
        { return guarded ((std::uint32_t) LV2_OPTIONS_ERR_UNKNOWN, [&] { return juce.set (ui, options); }); }
    };
    return guardedOptions;
}

const void* extensionData (const char* uri)
{
    // Each entry pairs an extension URI with a getter, so an interface, and JUCE's own behind it,
    // is built only when its getter runs.
    static const GuardedExtension extensions[]{
        { LV2_UI__resize, []() -> const void* { return &resizeInterface(); } },
        { LV2_UI__idleInterface, []() -> const void* { return &idleInterface(); } },
        { LV2_OPTIONS__interface, []() -> const void* { return &optionsInterface(); } },
    };
    return guardedExtensionData (juceDescriptor(), uri, extensions);
}

const LV2UI_Descriptor& guardedDescriptor()
{
    // Shares JUCE's URI. Instantiate passes JUCE its own descriptor, not the guarded one the host
    // passed, and answers null if JUCE throws.
    static const LV2UI_Descriptor descriptor{
        juceDescriptor().URI,
        [] (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
            const LV2_Feature* const* features)
        {
            return guarded<LV2UI_Handle> (nullptr,
                                          [&]
                                          {
                                              return juceDescriptor().instantiate (
                                                  &juceDescriptor(), pluginUri, bundlePath, write, controller,
                                                  widget, features);
                                          });
        },
        [] (LV2UI_Handle ui) { guarded ([&] { juceDescriptor().cleanup (ui); }); },
        [] (LV2UI_Handle ui, std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format,
            const void* buffer)
        { guarded ([&] { juceDescriptor().port_event (ui, port, bufferSize, format, buffer); }); },
        extensionData
    };
    return descriptor;
}
} // namespace
} // namespace vantorel::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (std::uint32_t index)
{
    using namespace vantorel::lv2;
    // Any index but 0 answers null, as does a null or throwing JUCE lookup.
    return guarded<const LV2UI_Descriptor*> (
        nullptr, [&]
        { return index == 0 && juceLv2UiDescriptor (index) != nullptr ? &guardedDescriptor() : nullptr; });
}
