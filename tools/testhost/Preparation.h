#pragma once

#include "PluginLoader.h"

namespace vantorel::testhost
{

/** The rate an instance runs at when the command line names none. */
constexpr double defaultSampleRateHz = 48000.0;

/** Prepares the hosted instance so that its reported latency is the plug-in's own from the
    start, and delivers what the plug-in posted while preparing. */
void prepareInstance (LoadedPlugin& plugin, double sampleRate, int blockSize);

} // namespace vantorel::testhost
