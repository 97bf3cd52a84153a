#include "OnlineServices.h"

namespace vantorel
{

OnlineServices::OnlineServices (juce::String productIdToUse,
                                juce::String productNameToUse,
                                juce::String versionToUse,
                                int buildNumber)
    : productId (std::move (productIdToUse)),
      productName (std::move (productNameToUse)),
      version (std::move (versionToUse)),
      currentBuild (buildNumber)
{
}

} // namespace vantorel
