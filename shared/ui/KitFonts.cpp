#include "KitFonts.h"

namespace vantorel
{

juce::Font regularFont (float height)
{
    return juce::Font (height, juce::Font::plain);
}

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

juce::Font boldItalicFont (float height)
{
    // The default font names a placeholder ("<Sans-Serif>"); its typeface has the real family.
    const auto font = boldFont (height);
    const auto family = font.getTypefacePtr() != nullptr ? font.getTypefacePtr()->getName() : font.getTypefaceName();
    const auto styles = juce::Font::findAllTypefaceStyles (family);

    for (const auto* wanted : { "Bold Italic", "Bold Oblique", "BoldItalic", "BoldOblique" })
        if (styles.contains (wanted, true))
            return juce::Font (family, wanted, height);

    // No slanted bold face: JUCE's synthetic slant still reads as italic.
    return juce::Font (height, juce::Font::bold | juce::Font::italic);
}

} // namespace vantorel
