#pragma once

#include "CommandLine.h"
#include "PluginLoader.h"

#include <ostream>

namespace vantorel::testhost
{

/** Opens the plug-in's editor as a top-level window (a display is needed), as many times as
    --cycles says, while an audio thread feeds the prepared plug-in a tone; closes it again
    after --open-ms each time. Prints JSON: the cycles done and the editor's size, how many
    times it showed, and how many times its size changed while it was shown. */
void showEditor (LoadedPlugin& plugin, const Options& options, std::ostream& out);

} // namespace vantorel::testhost
