#pragma once

#include <pluginterfaces/base/ipluginbase.h>

// JUCE's VST3 wrapper is compiled with its entry point renamed to this (see vantorel_add_plugin),
// so that the library exports ours (Vst3PluginEntry.cpp) instead. Hidden: only the plug-in
// itself calls it.
extern "C" __attribute__ ((visibility ("hidden"))) Steinberg::IPluginFactory* PLUGIN_API
juceVst3GetPluginFactory();
