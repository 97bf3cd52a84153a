/*
 * Declares where the Echo's built binaries and LV2 URI are found.
 */
#pragma once

#include "TestHost.h"

namespace vantorel::integration
{

PluginBinary echoVst3();
PluginBinary echoLv2();
std::vector<PluginBinary> echoBinaries();
std::string echoLv2Uri();

} // namespace vantorel::integration
