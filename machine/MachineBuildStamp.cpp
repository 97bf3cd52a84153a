#include "MachineBuildStamp.h"

#include "../shared/ui/AboutText.h"

namespace vantorel::machine
{

juce::String machineBuildStamp()
{
    // This file is compiled with every build of the Machine from scratch; its stamp says when.
    return makeBuildStamp (__DATE__, __TIME__);
}

} // namespace vantorel::machine
