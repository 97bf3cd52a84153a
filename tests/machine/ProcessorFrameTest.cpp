/*
 * Checks the processor's fixed contract with a host: which bus layouts it accepts, the constant
 * answers it gives, the byte layout of its saved state blob and how setStateInformation treats
 * damaged blobs, how the two bypass parameters combine, and that block processing leaves the
 * caller's SSE control register as it found it. Small helpers set parameters by plain value,
 * snapshot every ranged parameter as a plain value keyed by id, and fetch the state blob. The
 * state tests can then compare whole parameter maps between processors instead of single values.
 */
#include "machine/VantorelAudioProcessor.h"
#include "shared/processor/ProcessorFrame.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

namespace vantorel::machine
{
namespace
{
using Set = juce::AudioChannelSet;

// Builds a layout with one input bus and one output bus, so each case below only has to name a
// pair of channel sets.
juce::AudioProcessor::BusesLayout layoutOf (const Set& input, const Set& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

TEST (ProcessorFrame, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    VantorelAudioProcessor processor;

    struct Case
    {
        Set input, output;
        bool accepted;
    };

    // Only equal mono or equal stereo sets pass. Mismatched widths, a disabled side, and wider
    // equal sets such as LCR or quad are all rejected.
    const std::vector<Case> cases {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::createLCR(), Set::createLCR(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::stereo(), Set::disabled(), false },
    };

    // The streamed descriptions name the failing pair, since a single EXPECT runs for every case.
    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (c.input, c.output)), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();

    // A layout with no input bus at all, as opposed to a disabled one, is checked directly against
    // frame::isLayoutSupported rather than through the processor.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::stereo());
    EXPECT_FALSE (frame::isLayoutSupported (noInput));
}

TEST (ProcessorFrame, FixedAnswersToTheHost)
{
    VantorelAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Vantorel Machine");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    // A freshly built processor starts with two channels each way, before any layout is applied.
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

// Takes the value in the parameter's own range. convertTo0to1 maps it to the normalised value the
// host API uses, and the notifying setter follows the same path as a host edit.
void setParameter (VantorelAudioProcessor& processor, const char* id, float plainValue)
{
    auto* param = processor.getParameterTree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

juce::MemoryBlock stateOf (VantorelAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Reads every ranged parameter back into its plain range, keyed by parameter id, so two processors
// can be compared with a single map equality. Parameters that are not RangedAudioParameter are
// left out.
std::map<juce::String, float> valuesOf (VantorelAudioProcessor& processor)
{
    std::map<juce::String, float> values;

    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());

    return values;
}

// Moves each of the twelve ids off its default, so a round trip that dropped any one of them fails
// the per-id check in the round-trip test.
void setEveryParameterAwayFromItsDefault (VantorelAudioProcessor& processor)
{
    setParameter (processor, "input", -7.3f);
    setParameter (processor, "preamp", 7);
    setParameter (processor, "speed", 0);
    setParameter (processor, "character", 3);
    setParameter (processor, "compression", 6);
    setParameter (processor, "air", 5);
    setParameter (processor, "wowflutter", 4);
    setParameter (processor, "oversample", 0);
    setParameter (processor, "output", 11.5f);
    setParameter (processor, "levelmatch", 1);
    setParameter (processor, "bypass", 1);
    setParameter (processor, "intbypass", 1);
}

TEST (PluginState, RoundTripRestoresEveryValueOnAFreshInstance)
{
    VantorelAudioProcessor original;
    setEveryParameterAwayFromItsDefault (original);
    const auto saved = stateOf (original);

    VantorelAudioProcessor restored;
    // The defaults are read before restoring. The loop below then proves every compared value
    // really moved, so equal maps cannot just mean both sides sat at their defaults.
    const auto defaults = valuesOf (restored);
    restored.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    const auto expected = valuesOf (original);
    EXPECT_EQ (valuesOf (restored), expected);

    for (const auto& [id, value] : expected)
        EXPECT_NE (value, defaults.at (id)) << id << " was not moved away from its default";
}

TEST (PluginState, BlobIsTheBinaryXmlWrapperAroundParams)
{
    VantorelAudioProcessor processor;
    setParameter (processor, "preamp", 4);
    const auto blob = stateOf (processor);
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    const auto size = blob.getSize();

    // A valid blob has an 8-byte header, at least one byte of text and a trailing zero byte, so it
    // must be longer than 9 bytes.
    ASSERT_GT (size, 9u);
    // Bytes 0 to 3 are a magic number, checked both as a little-endian integer and as its four
    // characters.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // Bytes 4 to 7 give the length of the XML text: the total size minus the 8 header bytes and
    // the final zero. For example, a 509-byte blob carries a length of 500.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), static_cast<uint32_t> (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);

    // The text lies between the header and the terminator and is written on one line with no line
    // breaks.
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), static_cast<int> (size - 9));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMS"));
    // One PARAM child per parameter, twelve in all, matching the twelve ids moved in the
    // round-trip test.
    EXPECT_EQ (xml->getNumChildElements(), 12);

    auto* preamp = xml->getChildByAttribute ("id", "preamp");
    ASSERT_NE (preamp, nullptr);
    EXPECT_TRUE (preamp->hasTagName ("PARAM"));
    EXPECT_EQ (preamp->getDoubleAttribute ("value"), 4.0); // the value in its own range, not normalised
}

// Writes a blob with any chosen magic number and length field around arbitrary text, so a bad
// header can be paired with good text. writeInt writes little-endian, the same order the blob test
// reads.
juce::MemoryBlock blobWithHeader (uint32_t magic, uint32_t length, const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (static_cast<int> (magic));
    out.writeInt (static_cast<int> (length));
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

TEST (PluginState, MalformedBlobsChangeNothing)
{
    VantorelAudioProcessor donor;
    setEveryParameterAwayFromItsDefault (donor);
    const auto good = stateOf (donor);
    // Takes the XML of a real blob so that each case below differs from a valid one only in its
    // header, its root tag or its text.
    const auto goodText = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8,
                                                  static_cast<int> (good.getSize() - 9));

    auto otherRoot = goodText.replace ("PARAMS", "SETTINGS");
    auto wrongMagic = good;
    // Overwriting the first magic byte leaves the length field and the text intact.
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // Every case must leave the processor unchanged. "Eight bytes" is a header with no body. "Zero
    // length" declares no text even though valid text follows. The other cases fail on the magic
    // number, the root tag or XML parsing.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "zero length", blobWithHeader (0x21324356u, 0, goodText) },
        { "wrong magic", wrongMagic },
        { "other root element", blobWithHeader (0x21324356u, static_cast<uint32_t> (otherRoot.getNumBytesAsUTF8()), otherRoot) },
        { "unparsable text", blobWithHeader (0x21324356u, 12, "<PARAMS <<<") },
        { "empty", juce::MemoryBlock() },
    };

    for (const auto& [name, blob] : cases)
    {
        // Each case gets a fresh processor with input moved off its default, so a blob that
        // silently reset parameters to their defaults would also be caught.
        VantorelAudioProcessor processor;
        setParameter (processor, "input", 3.0f);
        const auto before = valuesOf (processor);

        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (valuesOf (processor), before) << name;
    }
}

// A length field that points past the end of the blob does not reject it: the value carried in the
// text that is present still arrives.
TEST (PluginState, LengthFieldLongerThanTheDataReadsWhatIsThere)
{
    VantorelAudioProcessor donor;
    setParameter (donor, "speed", 1);
    auto blob = stateOf (donor);
    auto* lengthField = static_cast<uint8_t*> (blob.getData()) + 4;
    // 1 << 20 is 1048576 bytes, far beyond the blob's actual size.
    const uint32_t huge = 1u << 20;
    std::memcpy (lengthField, &huge, sizeof (huge));

    VantorelAudioProcessor processor;
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (valuesOf (processor).at ("speed"), 1.0f);
}

// Bypass applies when either parameter is on. A missing internal parameter counts as off, and with
// neither parameter present the result is not bypassed.
TEST (BypassDecision, EitherBypassParameterBypasses)
{
    VantorelAudioProcessor processor;
    auto* host = processor.getParameterTree().getParameter ("bypass");
    auto* internal = processor.getParameterTree().getParameter ("intbypass");

    // Covers all four on/off combinations, using normalised 0 and 1 as the two ends of each
    // toggle.
    for (const auto& [hostOn, internalOn] : { std::pair { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 1.0f } })
    {
        host->setValue (hostOn);
        internal->setValue (internalOn);
        EXPECT_EQ (frame::isBypassed (host, internal), hostOn + internalOn > 0.0f);
    }

    host->setValue (0.0f);
    EXPECT_FALSE (frame::isBypassed (nullptr, nullptr));
    EXPECT_FALSE (frame::isBypassed (host, nullptr));
}

TEST (ProcessorFrame, BlockProcessingRestoresTheCallersFloatingPointControlState)
{
    VantorelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;

    // _mm_getcsr reads the SSE control/status register. Mask 0x8040 covers its flush-to-zero and
    // denormals-are-zero bits, which must start clear for the first half of this test to mean
    // anything.
    const auto before = _mm_getcsr();
    ASSERT_EQ (before & 0x8040u, 0u) << "the test expects denormals enabled on entry";

    // Whatever denormal handling processBlock switches on internally must be undone before it
    // returns, on both the normal and the bypassed path.
    processor.processBlock (buffer, midi);
    EXPECT_EQ (_mm_getcsr(), before);

    processor.processBlockBypassed (buffer, midi);
    EXPECT_EQ (_mm_getcsr(), before);

    _mm_setcsr (before | 0x8040u); // a host that already runs with flush-to-zero keeps it
    // Starting with both bits already set checks the other direction: processing must not clear
    // them either.
    processor.processBlock (buffer, midi);
    EXPECT_EQ (_mm_getcsr(), before | 0x8040u);
    // Puts the register back so later tests in the same process start from the state they had on
    // entry.
    _mm_setcsr (before);
}

} // namespace
} // namespace vantorel::machine
