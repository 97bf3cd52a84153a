/*
 * Draws the shared editor backdrop and header. renderEditorBackground paints layered fills into an
 * off-screen software image: a three-stop vertical gradient, a seeded per-row noise texture, a
 * diagonal sheen and a radial vignette. paintEditorHeader draws over the top strip, whose height
 * comes from editorHeaderHeight, and then the brand, the product word and the badge. The badge's
 * rectangle comes from editorBadgeArea, which measures the same fonts and spacings the painter
 * uses, so the words and the badge stay aligned.
 */
#include "EditorBackground.h"

#include "EditorFrameLayout.h"
#include "KitFonts.h"
#include "Palette.h"

#include <cmath>

namespace vantorel
{
namespace
{
// With a fixed seed, the random sequence, and so the row pattern from the top down, repeats on
// every render.
constexpr juce::int64 textureSeed = 8035921;
constexpr float textureAlphaScale = 0.026f;
constexpr float textureAlphaOffset = 0.007f;
// r lies in [-0.5, 0.5), so only rows drawn below -0.4, about one in ten, get the extra dark line.
constexpr float darkRowThreshold = -0.4f;
constexpr float darkRowAlpha = 0.03f;

const juce::Colour headerTop { 0xff2a2a30 }, headerFadeEnd { 0x001d1d22 };
constexpr float accentLineAlpha = 0.55f;
constexpr float accentLineMaxHeight = 1.5f;

constexpr float brandFontHeight = 22.0f;
constexpr float badgeFontHeight = 10.0f;
constexpr int brandX = 20, brandY = 12, brandHeight = 30;
constexpr int wordGap = 10;        // between the brand and the product word
constexpr int textSlack = 4;       // added to measured widths
constexpr int badgeGap = 8;        // between the product word and the badge
constexpr int badgeY = 18, badgeHeight = 18;
constexpr int badgeClearance = 8;  // kept free before the first header control
constexpr int raisedBadgeY = 1, raisedBadgeHeight = 12; // above the header controls' row

int measuredWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}
} // namespace

juce::Image renderEditorBackground (int w, int h)
{
    // An image cannot have a zero side, so an invalid image is returned instead.
    if (w < 1 || h < 1)
        return {};

    juce::Image image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto fw = (float) w, fh = (float) h;

    juce::ColourGradient base (juce::Colour (0xff1c1c21), 0.0f, 0.0f, juce::Colour (0xff0b0b0e), 0.0f, fh, false);
    base.addColour (0.5, juce::Colour (0xff141418));
    g.setGradientFill (base);
    g.fillRect (0, 0, w, h);

    juce::Random random (textureSeed);

    for (int y = 0; y < h; ++y)
    {
        // One draw per row. Example: r = 0.5 gives alpha 0.026 × 0.5 + 0.007 = 0.02. Any r below
        // about -0.27 makes the sum negative, and jmax clamps it to 0, so those rows get no white.
        const auto r = random.nextFloat() - 0.5f;
        g.setColour (juce::Colours::white.withAlpha (juce::jmax (0.0f, textureAlphaScale * r + textureAlphaOffset)));
        g.fillRect (0, y, w, 1);

        if (r < darkRowThreshold)
        {
            g.setColour (juce::Colours::black.withAlpha (darkRowAlpha));
            g.fillRect (0, y, w, 1);
        }
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x0affffff), 0.0f, 0.0f, juce::Colour (0x00ffffff), fw, 0.55f * fh, false));
    g.fillRect (0, 0, w, h);

    // The radial gradient is centred just above the middle, with its radius reaching the
    // bottom-left corner. It stays transparent out to 65% of that radius and then darkens toward
    // translucent black.
    juce::ColourGradient vignette (juce::Colours::transparentBlack, 0.5f * fw, 0.42f * fh, juce::Colour (0x60000000), 0.0f, fh, true);
    vignette.addColour (0.65, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillRect (0, 0, w, h);

    return image;
}

juce::Rectangle<int> editorBadgeArea (const juce::String& productWord, int headerControlsX)
{
    const auto brandWidth = measuredWidth (boldFont (brandFontHeight), "VANTOREL");
    const auto productX = brandX + brandWidth + wordGap;
    const auto productWidth = measuredWidth (regularFont (brandFontHeight), productWord);
    const auto badgeX = productX + productWidth + badgeGap;
    const auto badgeWidth = measuredWidth (boldFont (badgeFontHeight), "BETA") + textSlack;

    // Where the words leave no room before the controls, the badge rides above their row.
    if (badgeX + badgeWidth + badgeClearance > headerControlsX)
        return { badgeX, raisedBadgeY, badgeWidth, raisedBadgeHeight };

    return { badgeX, badgeY, badgeWidth, badgeHeight };
}

void paintEditorHeader (juce::Graphics& g, int width, int height, const juce::String& productWord, int headerControlsX)
{
    // The strip's height is capped by the editor's height, so a short editor gets a shorter
    // header.
    const auto headerH = editorHeaderHeight (height);
    const auto fw = (float) width, fh = (float) headerH;

    g.setGradientFill (juce::ColourGradient (headerTop, 0.0f, 0.0f, headerFadeEnd, 0.0f, fh, false));
    g.fillRect (0, 0, width, headerH);

    // The accent line is at most 1.5 px and never taller than the header, and it sits on the
    // header's bottom edge.
    const auto lineHeight = juce::jmin (fh, accentLineMaxHeight);
    g.setColour (Palette::accent.withAlpha (accentLineAlpha));
    g.fillRect (juce::Rectangle<float> (0.0f, fh - lineHeight, fw, lineHeight));

    const auto brandFont = boldFont (brandFontHeight);
    const auto brandWidth = measuredWidth (brandFont, "VANTOREL");
    g.setFont (brandFont);
    g.setColour (Palette::accent);
    // textSlack widens the box so that a rounding shortfall in the measured width does not make
    // drawText ellipsize the word.
    g.drawText ("VANTOREL", brandX, brandY, brandWidth + textSlack, brandHeight, juce::Justification::centredLeft, true);

    const auto productFont = regularFont (brandFontHeight);
    const auto productWidth = measuredWidth (productFont, productWord);
    g.setFont (productFont);
    g.setColour (Palette::text);
    g.drawText (productWord, brandX + brandWidth + wordGap, brandY, productWidth + textSlack, brandHeight,
                juce::Justification::centredLeft, true);

    g.setFont (boldFont (badgeFontHeight));
    g.setColour (Palette::textDim);
    g.drawText ("BETA", editorBadgeArea (productWord, headerControlsX), juce::Justification::centredLeft, true);
}

} // namespace vantorel
