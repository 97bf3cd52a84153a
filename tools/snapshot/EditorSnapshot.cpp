// Renders a product's editor, as a freshly opened instance shows it, into a PNG file: the
// pictures in the README come from here.
// Usage: vantorel-editor-snapshot [machine|compressor|echo] OUT.png [SCALE]
// (the product defaults to the Machine).

#include "compressor/VantorelAudioProcessor.h"
#include "echo/VantorelAudioProcessor.h"
#include "machine/VantorelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

namespace
{
// Returns null for any other name, and main relies on that to tell whether its first argument
// names a product.
std::unique_ptr<juce::AudioProcessor> makeProcessor (const juce::String& product)
{
    if (product == "machine")
        return std::make_unique<vantorel::machine::VantorelAudioProcessor>();
    if (product == "compressor")
        return std::make_unique<vantorel::compressor::VantorelAudioProcessor>();
    if (product == "echo")
        return std::make_unique<vantorel::echo::VantorelAudioProcessor>();
    return nullptr;
}

int usage()
{
    std::cerr << "usage: vantorel-editor-snapshot [machine|compressor|echo] OUT.png [SCALE]" << std::endl;
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    // A first argument that names no product is kept as the output file: "out.png 2" renders the
    // Machine at scale 2, while "echo out.png" drops "echo" before the count check.
    const auto product = args.size() > 0 && makeProcessor (args[0]) != nullptr ? args[0] : juce::String ("machine");

    if (product == args[0])
        args.remove (0);

    if (args.size() < 1 || args.size() > 2)
        return usage();

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    // getFloatValue gives 0 for text that is not a number, so the range check below catches a bad
    // SCALE; it also catches NaN, since both comparisons fail for it.
    const auto scale = args.size() == 2 ? args[1].getFloatValue() : 1.0f;

    if (! (scale >= 0.5f && scale <= 4.0f))
    {
        std::cerr << "SCALE must lie between 0.5 and 4" << std::endl;
        return 2;
    }

    const auto processor = makeProcessor (product);
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    // The editor is never shown on screen; the snapshot paints it into an image of its bounds
    // times scale.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);

    juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));
    // Deleted first because JUCE's FileOutputStream appends to an existing file, so an older PNG's
    // bytes would otherwise stay in front.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "could not write " << out.getFullPathName() << std::endl;
        return 1;
    }

    return 0;
}
