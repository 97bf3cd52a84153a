#pragma once

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>
#include <cxxabi.h>

// JUCE's LV2 wrapper is compiled with its two entry points renamed to these (see
// vantorel_add_plugin), so that the library exports the guarded ones instead. Hidden: only the
// plug-in itself calls them.
extern "C" __attribute__ ((visibility ("hidden"))) const LV2_Descriptor*
juceLv2Descriptor (std::uint32_t index);
extern "C" __attribute__ ((visibility ("hidden"))) const LV2UI_Descriptor*
juceLv2UiDescriptor (std::uint32_t index);

namespace vantorel::lv2
{

/** Whether what unwinds the stack is no C++ exception: a thread being cancelled or exiting (or
    another language's exception). It must pass on; swallowed, it aborts the process. */
inline bool isForeignUnwinding()
{
    return abi::__cxa_current_exception_type() == nullptr;
}

/** Makes a call into JUCE's LV2 wrapper. LV2 hosts are C programs: an exception that reached one
    would end the host's process, so it ends here as `onException` (a refusal). Only the unwinding
    of a thread that is being cancelled or exits passes on, as it must. */
template <typename Result, typename Call>
Result guarded (Result onException, Call&& call)
{
    try
    {
        return call();
    }
    catch (...)
    {
        if (isForeignUnwinding())
            throw;

        return onException;
    }
}

/** The same for a call without a result: an exception ends as nothing done. */
template <typename Call>
void guarded (Call&& call)
{
    try
    {
        call();
    }
    catch (...)
    {
        if (isForeignUnwinding())
            throw;
    }
}

/** The interface that JUCE's plug-in or UI descriptor hands out for an extension, or null. */
template <typename Interface = void, typename Descriptor>
const Interface* juceExtension (const Descriptor& descriptor, const char* uri)
{
    if (descriptor.extension_data == nullptr)
        return nullptr;

    return static_cast<const Interface*> (descriptor.extension_data (uri));
}

/** An extension whose interface is handed out in a guarded form. */
struct GuardedExtension
{
    const char* uri;
    const void* (*guardedInterface)();
};

/** What the guarded descriptor's extension data answers: the guarded form of each interface JUCE's
    descriptor hands out; one JUCE does not have, or that has no guarded form, stays absent. */
template <typename Descriptor, std::size_t numExtensions>
const void* guardedExtensionData (const Descriptor& juceDescriptor,
                                  const char* uri,
                                  const GuardedExtension (&extensions)[numExtensions])
{
    return guarded<const void*> (nullptr,
                                 [&]() -> const void*
                                 {
                                     if (juceExtension (juceDescriptor, uri) == nullptr)
                                         return nullptr;

                                     for (const auto& extension : extensions)
                                         if (std::strcmp (uri, extension.uri) == 0)
                                             return extension.guardedInterface();

                                     return nullptr;
                                 });
}

} // namespace vantorel::lv2
