#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

namespace vantorel::testhost
{

/** A hosted plug-in instance with the facts about where it came from. */
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String formatName;
    juce::String identifier; ///< the module path (VST3) or the plug-in URI (LV2)

    bool isVst3() const { return formatName == "VST3"; }
    bool isLv2() const { return formatName == "LV2"; }
};

/** Owns the plug-in formats; must outlive every instance it loads. */
class PluginLoader
{
public:
    PluginLoader();

    /** Loads a .vst3 bundle, an LV2 bundle folder or an LV2 URI. Throws HostError on failure. */
    LoadedPlugin load (const std::string& plugin,
                       const std::vector<std::string>& lv2Paths,
                       double sampleRate,
                       int blockSize);

private:
    juce::PluginDescription findVst3 (const juce::File& bundle);
    juce::PluginDescription findLv2InBundle (const juce::File& bundle,
                                             const std::vector<std::string>& lv2Paths);
    juce::PluginDescription findLv2ByUri (const juce::String& uri, const std::vector<std::string>& lv2Paths);
    juce::StringArray searchLv2 (const juce::FileSearchPath& folders);

    juce::AudioPluginFormatManager formats;
    juce::VST3PluginFormat* vst3 = nullptr;
    juce::LV2PluginFormat* lv2 = nullptr;
};

} // namespace vantorel::testhost
