// Renders the Machine's editor, as a freshly opened instance shows it, into a PNG file: the
// picture in the README comes from here. Usage: vantorel-editor-snapshot OUT.png [SCALE]

#include "machine/VantorelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

int main (int argc, char* argv[])
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: vantorel-editor-snapshot OUT.png [SCALE]" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto scale = argc == 3 ? juce::String (argv[2]).getFloatValue() : 1.0f;

    if (! (scale >= 0.5f && scale <= 4.0f))
    {
        std::cerr << "SCALE must lie between 0.5 and 4" << std::endl;
        return 2;
    }

    vantorel::machine::VantorelAudioProcessor processor;
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);

    juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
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
