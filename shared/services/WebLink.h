#pragma once

#include <juce_core/juce_core.h>

namespace vantorel
{

/** True for an http or https address that is safe to store and later hand to the browser
    launcher: a host part follows the scheme, and there is no white space, no control character
    and nothing a shell would act on inside double quotes (quotes, backslash, "$", backtick). */
bool isSafeWebLink (const juce::String& link);

} // namespace vantorel
