#pragma once

#include "PluginLoader.h"

namespace vantorel::testhost
{

/** The state as the format hands it to a host (what a DAW stores in its project). */
juce::MemoryBlock hostStateOf (LoadedPlugin& plugin);

/** Restores a state that hostStateOf produced, through the format. */
void restoreHostState (LoadedPlugin& plugin, const juce::MemoryBlock& hostState);

/** The plug-in's own state blob inside the format's state; throws HostError if there is none. */
juce::MemoryBlock pluginBlobOf (LoadedPlugin& plugin);

/** Hands the plug-in a blob of its own format through the format's state mechanism, exactly as
    a host restoring a project would. */
void restorePluginBlob (LoadedPlugin& plugin, const juce::MemoryBlock& blob);

/** Parameter identifiers named in a blob of JUCE's binary XML form: "id" attributes at any depth. */
juce::StringArray identifiersInBlob (const juce::MemoryBlock& blob);

juce::MemoryBlock readFile (const std::string& path);
void writeFile (const std::string& path, const juce::MemoryBlock& data);

} // namespace vantorel::testhost
