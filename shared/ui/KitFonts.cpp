#include "KitFonts.h"

namespace vantorel
{
namespace
{
juce::Font slantedFont (float height, bool bold)
{
    // The default font names a placeholder ("<Sans-Serif>"); its typeface has the real family.
    const auto font = juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
    const auto family = font.getTypefacePtr() != nullptr ? font.getTypefacePtr()->getName() : font.getTypefaceName();
    const auto styles = juce::Font::findAllTypefaceStyles (family);
    const auto candidates = bold ? juce::StringArray { "Bold Italic", "Bold Oblique", "BoldItalic", "BoldOblique" }
                                 : juce::StringArray { "Italic", "Oblique" };

    for (const auto& wanted : candidates)
        if (styles.contains (wanted, true))
            return juce::Font (family, wanted, height);

    // No slanted face: JUCE's synthetic slant still reads as italic.
    return juce::Font (height, (bold ? juce::Font::bold : 0) | juce::Font::italic);
}
} // namespace

juce::Font regularFont (float height)
{
    return juce::Font (height, juce::Font::plain);
}

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

juce::Font italicFont (float height)
{
    return slantedFont (height, false);
}

juce::Font boldItalicFont (float height)
{
    return slantedFont (height, true);
}

} // namespace vantorel
