#pragma once

#include <array>

namespace vantorel::machine
{

/** The Studio page's names for the Machine's six tone choices, one table per parameter, indexed
    by the choice index and in the same order as the parameter's choices. */
struct StudioSlugs
{
    std::array<const char*, 9> preamp;
    std::array<const char*, 4> speed;
    std::array<const char*, 8> character;
    std::array<const char*, 8> compression;
    std::array<const char*, 7> air;
    std::array<const char*, 7> wowFlutter;
};

extern const StudioSlugs studioSlugs;

} // namespace vantorel::machine
