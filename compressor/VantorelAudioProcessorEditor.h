#pragma once

#include "../shared/ui/ProductEditor.h"

namespace vantorel::compressor
{

class VantorelAudioProcessor;

/** The Compressor's editor: a fixed 780 x 612 panel with a 3 x 3 tone grid and a meter
    column whose gain-reduction bar follows the engine. */
class VantorelAudioProcessorEditor final : public ProductEditor
{
public:
    explicit VantorelAudioProcessorEditor (VantorelAudioProcessor&);

    static constexpr int editorWidth = 780;
    static constexpr int editorHeight = 612;
    static constexpr int gridColumns = 3;
};

} // namespace vantorel::compressor
