// The site root of code compiled for the tests: loopback only, never the maker's site.

#include "TestSiteRoot.h"

#include "shared/services/SiteRoot.h"

#include <mutex>

namespace
{
// A loopback port where nothing listens: every request is refused at once.
constexpr const char* refusingRoot = "https://127.0.0.1:9";

std::mutex rootLock;
juce::String currentRoot { refusingRoot };
} // namespace

namespace vantorel
{

juce::String siteRootDefault()
{
    const std::lock_guard<std::mutex> lock (rootLock);
    return currentRoot;
}

namespace testing
{

ScopedSiteRoot::ScopedSiteRoot (juce::String root)
{
    const std::lock_guard<std::mutex> lock (rootLock);
    previous = currentRoot;
    currentRoot = std::move (root);
}

ScopedSiteRoot::~ScopedSiteRoot()
{
    const std::lock_guard<std::mutex> lock (rootLock);
    currentRoot = previous;
}

} // namespace testing
} // namespace vantorel
