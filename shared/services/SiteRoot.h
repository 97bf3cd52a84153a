#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** The maker's site as set for this build (https, no trailing slash). */
juce::String siteRootDefault();

} // namespace vantorel
