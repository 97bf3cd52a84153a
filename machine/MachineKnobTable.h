#pragma once

#include "../shared/ui/CaptionedKnob.h"

#include <array>

namespace vantorel::machine
{

using tape::ui::ValueFmt;

/** The Machine editor's knobs: the two column knobs, then the tone grid row by row (three
    rows of two). Every knob shows its parameter's own text or choice. */
inline constexpr KnobSpec inputKnobSpec { "input", "INPUT GAIN", ValueFmt::none };
inline constexpr KnobSpec outputKnobSpec { "output", "OUTPUT", ValueFmt::none };

inline constexpr std::array<KnobSpec, 6> gridKnobSpecs { {
    { "preamp", "PREAMP", ValueFmt::none },
    { "speed", "TAPE SPEED", ValueFmt::none },
    { "character", "CHARACTER", ValueFmt::none },
    { "compression", "COMPRESSION", ValueFmt::none },
    { "air", "AIR", ValueFmt::none },
    { "wowflutter", "WOW & FLUTTER", ValueFmt::none },
} };

} // namespace vantorel::machine
