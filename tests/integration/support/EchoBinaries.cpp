/*
 * Hands out the Echo plug-in's built VST3 and LV2 binaries and its LV2 URI, all taken from paths
 * and names fixed when the tests are compiled.
 */
#include "EchoBinaries.h"

namespace vantorel::integration
{

PluginBinary echoVst3()
{
    return { "VST3", VANTOREL_ECHO_VST3 };
}

PluginBinary echoLv2()
{
    return { "LV2", VANTOREL_ECHO_LV2 };
}

std::vector<PluginBinary> echoBinaries()
{
    // VST3 comes first, then LV2, as with the other products' lists.
    return { echoVst3(), echoLv2() };
}

std::string echoLv2Uri()
{
    return VANTOREL_ECHO_LV2_URI;
}

} // namespace vantorel::integration
