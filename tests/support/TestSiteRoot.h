#pragma once

#include <juce_core/juce_core.h>

namespace vantorel::testing
{

/** While alive, code built for the tests (a processor's service client among it) uses this
    site root instead of the loopback default, so a test can point it at its own local server. */
class ScopedSiteRoot
{
public:
    explicit ScopedSiteRoot (juce::String root);
    ~ScopedSiteRoot();

private:
    juce::String previous;
};

} // namespace vantorel::testing
