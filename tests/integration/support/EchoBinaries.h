#pragma once

#include "TestHost.h"

namespace vantorel::integration
{

PluginBinary echoVst3();
PluginBinary echoLv2();
std::vector<PluginBinary> echoBinaries();

} // namespace vantorel::integration
