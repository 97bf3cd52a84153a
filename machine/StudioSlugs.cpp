/*
 * The Studio page's slug tables for the six tone choices.
 */
#include "StudioSlugs.h"

namespace vantorel::machine
{

// Rows in member order: preamp (9), speed (4), character (8), compression (8), air (7), wow and
// flutter (7); the compression and wow rows are the preset labels in lower case.
const StudioSlugs studioSlugs {
    { "transparent", "clean", "clean-boost", "clean-loud", "warm", "driven", "hot", "distorted", "crushed" },
    { "ips-3-75", "ips-7-5", "ips-15", "ips-30" },
    { "vintage-dark", "vintage-warm", "vintage", "vintage-gritty", "balanced-smooth", "balanced", "modern",
      "modern-crisp" },
    { "off", "light", "medium", "punchy", "glue", "slam", "heavy", "squashed" },
    { "off", "light", "clear", "bright", "de-mud", "focused", "deep-clean" },
    { "off", "subtle", "haze", "warble", "seasick", "wobble", "meltdown" },
};

} // namespace vantorel::machine
