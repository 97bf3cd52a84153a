#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vantorel
{

/** Draws one analogue VU meter (housing, face, scale, clip lamp, needle, readout) into area;
    vu is the level in VU. Used by every product's level meter. */
void drawVuMeter (juce::Graphics& g, bool clip, const juce::String& label, juce::Rectangle<float> area, float vu);

/** Strokes the scale arc from fromVu to full scale around the pivot. */
void strokeVuArc (juce::Graphics& g, juce::Colour colour, juce::Point<float> pivot, float radius, float thickness,
                  float fromVu);

/** The scale's radius and pivot for a meter face, as drawVuMeter lays them out. */
struct VuScaleGeometry
{
    float radius;
    juce::Point<float> pivot;
};

VuScaleGeometry vuScaleGeometry (juce::Rectangle<float> face);

/** The face of a meter drawn into area. */
juce::Rectangle<float> vuFaceOf (juce::Rectangle<float> area);

} // namespace vantorel
