#pragma once

#include "CommandLine.h"
#include "ParameterTable.h"
#include "PluginLoader.h"

#include <ostream>

namespace vantorel::testhost
{

/** Runs the input file through the plug-in block by block and writes the output file.
    Reports the latency after preparing, every change of it and a summary as JSON lines. */
void render (LoadedPlugin& plugin,
             const ParameterTable& parameters,
             const Options& options,
             std::ostream& report);

} // namespace vantorel::testhost
