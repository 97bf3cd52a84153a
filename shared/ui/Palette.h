#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantorel
{

/** The named colours of the editor kit; every editor and widget draws with these. */
struct Palette
{
    static inline const juce::Colour background { 0xff141417 }; // editor fill
    static inline const juce::Colour panel { 0xff1d1d22 };      // combo box, menu, meter panel, buttons
    static inline const juce::Colour accent { 0xffe6a13a };     // value arc, selection, hover, focus
    static inline const juce::Colour accentSoft { 0x55e6a13a }; // popup-menu highlight
    static inline const juce::Colour text { 0xffe8e8ec };       // text, knob pointer
    static inline const juce::Colour textDim { 0xff8a8a93 };    // secondary text, ticks, link text
};

} // namespace vantorel
