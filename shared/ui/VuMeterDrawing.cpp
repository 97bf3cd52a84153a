/*
 * Paints an analogue VU meter in layers: housing, face, the two scale arcs, marks, legend and
 * label, clip lamp, needle, pivot, readout, and a gloss over everything. vuFaceOf and
 * vuScaleGeometry fix the layout, and the same geometry places the arcs, marks and needle. Angles
 * are measured from straight up, turning clockwise on screen. needleAngle converts a VU level to
 * that angle.
 */
#include "VuMeterDrawing.h"

#include "KitFonts.h"
#include "MeterBallistics.h"

#include <cmath>

namespace vantorel
{
namespace
{
namespace colours
{
const juce::Colour housingTop { 0xff1c1712 }, housingBottom { 0xff100d0a }, bevel { 0xff322b23 };
const juce::Colour topHighlight { 0x20ffffff };
const juce::Colour faceTop { 0xfff6ecca }, faceBottom { 0xffe1cd9c };
const juce::Colour glowCentre { 0x30fff2c0 }, glowEdge { 0x00fff2c0 };
const juce::Colour innerLine { 0x26000000 }, faceEdge { 0x40000000 };
const juce::Colour ink { 0xff3a332a }, red { 0xffb02a1e };
const juce::Colour lampOn { 0xffe8301c }, lampGlow { 0x5ce02414 }, lampOff { 0x33702018 };
const juce::Colour lampSpark { 0x50ffffff };
const juce::Colour needle { 0xff20242e }, needleShadow { 0x2c000000 };
const juce::Colour pivotShadow { 0x33000000 }, pivot { 0xff8a6a2c }, pivotHighlight { 0x66ffe6a0 };
const juce::Colour glossTop { 0x14ffffff }, glossEnd { 0x00ffffff };
} // namespace colours

constexpr float housingCorner = 7.0f;
constexpr float faceInset = 6.5f;
constexpr float faceCorner = 3.5f;
// vuScaleGeometry uses this to keep the full-scale end of the arc scaleSideMargin from the face's
// side. It must change together with fullScaleAngle.
constexpr float sinOfFullScale = 0.54802394f; // sin (fullScaleAngle)
constexpr float scaleSideMargin = 10.0f;
// The arc's highest point, at pivot.y - radius, lies this fraction of the face height below the
// face's top.
constexpr float pivotDrop = 0.27f;            // of the face height, to the scale's top
constexpr float maxRadiusOfFaceHeight = 2.4f;
constexpr float majorMarkLength = 7.0f, minorMarkLength = 4.0f;
constexpr float majorMarkWidth = 1.3f, minorMarkWidth = 0.8f;
constexpr float markTextRadiusInset = 15.5f;
constexpr float needleBaseFraction = 0.08f;
constexpr float needleTipInset = 4.0f;
constexpr float needleBaseHalfWidth = 1.4f, needleTipHalfWidth = 0.5f;
constexpr float smallFontHeight = 8.5f;

// Angle 0 points straight up from the pivot, and positive angles turn right, because screen y
// grows downward. For example, angle pi/2 gives (pivot.x + radius, pivot.y).
juce::Point<float> onScale (juce::Point<float> pivot, float radius, float angle)
{
    return { pivot.x + radius * std::sin (angle), pivot.y - radius * std::cos (angle) };
}

void drawHousing (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setGradientFill (juce::ColourGradient (colours::housingTop, x + w / 2, y, colours::housingBottom, x + w / 2, y + h, false));
    g.fillRoundedRectangle (area, housingCorner);
    g.setColour (colours::bevel);
    // jmax keeps the inset bevel rectangle from getting a negative size when the area is under 2
    // px.
    g.drawRoundedRectangle ({ x + 1, y + 1, juce::jmax (w - 2, 0.0f), juce::jmax (h - 2, 0.0f) }, 6.2f, 1.2f);
    g.setColour (colours::topHighlight);
    g.drawLine (x + 7, y + 1.6f, x + w - 7, y + 1.6f, 1.0f);
}

void drawFace (juce::Graphics& g, juce::Rectangle<float> face)
{
    const auto fx = face.getX(), fy = face.getY(), fw = face.getWidth(), fh = face.getHeight();
    const auto cx = fx + fw / 2;
    g.setGradientFill (juce::ColourGradient (colours::faceTop, cx, fy, colours::faceBottom, cx, fy + fh, false));
    g.fillRoundedRectangle (face, faceCorner);
    // A radial glow over the base gradient, centred 40% down the face. The second point sets the
    // edge, so its radius is 0.62 of the face height.
    g.setGradientFill (juce::ColourGradient (colours::glowCentre, cx, fy + 0.4f * fh,
                                             colours::glowEdge, cx + 0.62f * fh, fy + 0.4f * fh, true));
    g.fillRoundedRectangle (face, faceCorner);
    g.setColour (colours::innerLine);
    g.drawRoundedRectangle ({ fx + 0.6f, fy + 0.6f, juce::jmax (fw - 1.2f, 0.0f), juce::jmax (fh - 1.2f, 0.0f) }, 3.2f, 1.0f);
    g.setColour (colours::faceEdge);
    // Drawn half a pixel outside the face, so it frames the face without covering the inner line.
    g.drawRoundedRectangle ({ fx - 0.5f, fy - 0.5f, fw + 1, fh + 1 }, 3.8f, 1.0f);
}

void drawMarks (juce::Graphics& g, juce::Rectangle<float> face, VuScaleGeometry scale)
{
    g.setFont (boldFont (8.0f));
    const auto textArea = face.reduced (2.0f, 1.0f);

    for (const auto& mark : vuMarks)
    {
        const auto a = needleAngle (mark.vu);
        const auto length = mark.major ? majorMarkLength : minorMarkLength;
        // Marks from 0 VU upward are red, matching the red arc that starts at 0 VU.
        g.setColour (mark.vu >= 0.0f ? colours::red : colours::ink);
        // Each tick runs inward from the arc by its length and ends on the arc.
        g.drawLine (juce::Line<float> (onScale (scale.pivot, scale.radius - length, a), onScale (scale.pivot, scale.radius, a)),
                    mark.major ? majorMarkWidth : minorMarkWidth);

        if (mark.major)
        {
            // The label is centred on a point inside the arc. constrainedWithin then slides a box
            // near the face edge back inside, instead of letting its text be clipped.
            const auto box = juce::Rectangle<float> (22.0f, 11.0f)
                                 .withCentre (onScale (scale.pivot, scale.radius - markTextRadiusInset, a))
                                 .constrainedWithin (textArea);
            g.drawText (vuMarkText (mark.vu), box, juce::Justification::centred, true);
        }
    }
}

void drawClipLamp (juce::Graphics& g, juce::Rectangle<float> face, bool clip)
{
    const auto fx = face.getX(), fy = face.getY(), fw = face.getWidth();
    // The lamp's glow circle has the same centre as the lamp, at fx + fw - 10.5, fy + 9.5 (14 +
    // 3.5 from the right, 6 + 3.5 from the top).
    const juce::Rectangle<float> lamp (fx + fw - 14, fy + 6, 7, 7);

    if (clip)
    {
        g.setColour (colours::lampGlow);
        g.fillEllipse (fx + fw - 17.5f, fy + 2.5f, 14, 14);
        g.setColour (colours::lampOn);
        g.fillRect (lamp);
    }
    else
    {
        g.setColour (colours::lampOff);
        g.fillRect (lamp);
    }

    // The outline and spark are drawn whether the lamp is lit or not.
    g.setColour (colours::ink.withAlpha (0.5f));
    g.drawRect (lamp, 0.8f);
    g.setColour (colours::lampSpark);
    g.fillEllipse (lamp.getX() + 1.4f, lamp.getY() + 1.2f, 2, 2);
}

void drawNeedle (juce::Graphics& g, juce::Rectangle<float> face, VuScaleGeometry scale, float vu)
{
    // The saved state restores the clip on return, so the face clip applies to the needle only.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (juce::Rectangle<int> (juce::roundToInt (face.getX()), juce::roundToInt (face.getY()),
                                              juce::roundToInt (face.getWidth()), juce::roundToInt (face.getHeight())));

    // Levels below needleRestVu hold the needle at its rest angle.
    const auto a = needleAngle (juce::jmax (vu, needleRestVu));
    // d is the unit direction along the needle, using onScale's convention, and n is perpendicular
    // to it. Together they shape the needle's width.
    const juce::Point<float> d (std::sin (a), -std::cos (a));
    const juce::Point<float> n (std::cos (a), std::sin (a));
    // The needle starts 8% of the radius out from the pivot and stops 4 px short of the arc.
    const auto base = scale.pivot + d * (needleBaseFraction * scale.radius);
    const auto tip = scale.pivot + d * (scale.radius - needleTipInset);

    // A tapered quadrilateral, 2.8 px wide at the base and 1 px at the tip.
    juce::Path shape;
    shape.startNewSubPath (base - n * needleBaseHalfWidth);
    shape.lineTo (tip - n * needleTipHalfWidth);
    shape.lineTo (tip + n * needleTipHalfWidth);
    shape.lineTo (base + n * needleBaseHalfWidth);
    shape.closeSubPath();

    g.setColour (colours::needleShadow);
    // The shadow is drawn first, offset down and right, so the needle lies over it.
    g.fillPath (shape, juce::AffineTransform::translation (0.7f, 0.9f));
    g.setColour (colours::needle);
    g.fillPath (shape);
}

// Drawn at the face's bottom centre rather than at scale.pivot, and after the needle, so the hub
// lies over it.
void drawPivot (juce::Graphics& g, float cx, float bottom)
{
    g.setColour (colours::pivotShadow);
    g.fillRoundedRectangle (cx - 8, bottom - 6, 16, 5, 2.5f);
    g.setColour (colours::pivot);
    g.fillEllipse (cx - 3.2f, bottom - 6.4f, 6.4f, 6.4f);
    g.setColour (colours::pivotHighlight);
    g.fillEllipse (cx - 1.3f, bottom - 5.4f, 2, 2);
}
} // namespace

// Insets 6.5 px on every side, with sizes clamped at zero. For example, a 200 x 100 area at the
// origin gives a face at (6.5, 6.5) of 187 x 87.
juce::Rectangle<float> vuFaceOf (juce::Rectangle<float> area)
{
    return { area.getX() + faceInset, area.getY() + faceInset,
             juce::jmax (area.getWidth() - 2 * faceInset, 0.0f), juce::jmax (area.getHeight() - 2 * faceInset, 0.0f) };
}

VuScaleGeometry vuScaleGeometry (juce::Rectangle<float> face)
{
    const auto fh = face.getHeight();
    // The radius is the smaller of a height bound and a width bound. For the 187 x 87 face, 2.4 x
    // 87 = 208.8 and (93.5 - 10) / 0.548 ≈ 152.4, so the radius is about 152.4. The pivot then
    // sits at y ≈ 6.5 + 23.5 + 152.4 = 182.4, below the face.
    const auto radius = juce::jmin (maxRadiusOfFaceHeight * fh, (face.getWidth() / 2 - scaleSideMargin) / sinOfFullScale);
    return { radius, { face.getCentreX(), face.getY() + pivotDrop * fh + radius } };
}

void strokeVuArc (juce::Graphics& g, juce::Colour colour, juce::Point<float> pivot, float radius, float thickness, float fromVu)
{
    // The width bound goes negative for faces under 20 px wide, and then nothing is stroked.
    if (radius <= 0.0f)
        return;

    juce::Path arc;
    // JUCE's arc angles share onScale's convention, clockwise from straight up. The arc runs from
    // the level's angle to full scale.
    arc.addCentredArc (pivot.x, pivot.y, radius, radius, 0.0f, needleAngle (fromVu), fullScaleAngle, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawVuMeter (juce::Graphics& g, bool clip, const juce::String& label, juce::Rectangle<float> area, float vu)
{
    drawHousing (g, area);

    const auto face = vuFaceOf (area);
    const auto fx = face.getX(), fy = face.getY(), fw = face.getWidth(), fh = face.getHeight();
    const auto cx = fx + fw / 2;
    const auto bottom = fy + fh;
    drawFace (g, face);

    const auto scale = vuScaleGeometry (face);
    // A thin ink arc spans the whole scale from rest. A thicker red arc 0.6 px inside it covers
    // the range from 0 VU to full scale.
    strokeVuArc (g, colours::ink, scale.pivot, scale.radius, 1.3f, needleRestVu);
    strokeVuArc (g, colours::red, scale.pivot, scale.radius - 0.6f, 2.5f, 0.0f);
    drawMarks (g, face, scale);

    g.setFont (boldItalicFont (13.0f));
    g.setColour (colours::ink.withAlpha (0.85f));
    // The legend is centred 20% of the face height above the face's bottom.
    g.drawText ("VU", juce::Rectangle<float> (cx - 22, bottom - 0.2f * fh - 7.5f, 44, 15), juce::Justification::centred, true);

    // The label (top left) and the readout (bottom right) share this inset box.
    const juce::Rectangle<float> textArea (fx + 7, fy + 5, juce::jmax (fw - 14, 0.0f), juce::jmax (fh - 10, 0.0f));
    g.setFont (boldFont (smallFontHeight));
    g.setColour (colours::ink.withAlpha (0.7f));
    g.drawText (label, textArea, juce::Justification::topLeft, true);

    drawClipLamp (g, face, clip);
    drawNeedle (g, face, scale, vu);
    drawPivot (g, cx, bottom);

    // The readout is drawn only when vuReadout gives text for the level.
    if (const auto readout = vuReadout (vu); readout.isNotEmpty())
    {
        g.setFont (boldFont (smallFontHeight));
        g.setColour (colours::ink.withAlpha (0.75f));
        g.drawText (readout, textArea, juce::Justification::bottomRight, true);
    }

    // Drawn last, so the diagonal gloss also lies over the needle, pivot and texts. It fades out
    // toward 35% of the width and 85% of the height.
    g.setGradientFill (juce::ColourGradient (colours::glossTop, fx, fy, colours::glossEnd, fx + 0.35f * fw, fy + 0.85f * fh, false));
    g.fillRoundedRectangle ({ fx + 1, fy + 1, juce::jmax (fw - 2, 0.0f), juce::jmax (fh - 2, 0.0f) }, 3.0f);
}

} // namespace vantorel
