#pragma once

#include <pluginterfaces/base/funknown.h>

namespace vantorel::vst3
{

/** queryInterface of an object that the block splitter owns and lends to the wrapped component
    for one process call: it answers FUnknown and its own interface. Such an object counts no
    references (addRef and release answer 1): it lives as long as the splitter. */
inline Steinberg::tresult answerLentInterface (Steinberg::FUnknown* self,
                                               const Steinberg::TUID asked,
                                               const Steinberg::TUID own,
                                               void** obj)
{
    using namespace Steinberg;

    if (FUnknownPrivate::iidEqual (asked, FUnknown_iid) || FUnknownPrivate::iidEqual (asked, own))
    {
        *obj = self;
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

} // namespace vantorel::vst3
