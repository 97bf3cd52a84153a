/*
 * Moves plug-in state in and out of a hosted instance at two levels: the host state the format
 * hands out, and the plug-in's own blob inside it. For VST3 the blob is the base64 text of the
 * IComponent element in JUCE's binary XML, with the module's private trailer removed. For LV2 it
 * is the base64 literal that follows the plug-in's StateString key in the Turtle text. Restoring
 * wraps a blob back into that shape and passes it through setStateInformation. The file helpers
 * resolve paths against the working directory and report failures as HostError.
 */
#include "StateIo.h"

#include "HostError.h"

namespace vantorel::testhost
{
namespace
{
// JUCE's VST3 module appends its private data to the plug-in's blob:
// int64 0, the private data, int64 size of that data, then this marker.
constexpr const char* vst3PrivateDataMarker = "JUCEPrivateData";
// Element names of the VST3 host state's XML; pluginBlobOf reads the component element by them and
// restorePluginBlob builds one with them.
constexpr const char* vst3StateTag = "VST3PluginState";
constexpr const char* vst3ComponentTag = "IComponent";
// JUCE's LV2 module stores its blob, in JUCE's own base64 form, under this key after the URI.
constexpr const char* lv2StateKeySuffix = ":StateString";

[[noreturn]] void noBlob (const juce::String& why)
{
    throw HostError (ExitCode::ioFailed,
                     ("the plug-in's state blob could not be found: " + why).toStdString());
}

// Reads the trailer from the end: [blob][int64 0][private][int64 size][marker]. A 100-byte state
// with 10 private bytes and the 15-byte marker has a trailer of 10 + 15 + 16 = 41 bytes, leaving
// the first 59.
juce::MemoryBlock withoutVst3PrivateData (const juce::MemoryBlock& componentState)
{
    const auto markerSize = std::strlen (vst3PrivateDataMarker);
    const auto total = componentState.getSize();
    const auto* bytes = static_cast<const char*> (componentState.getData());

    // A state too short to hold a trailer, or one without the marker at its end, is returned
    // unchanged as having no private data.
    if (total < markerSize + 2 * sizeof (juce::int64) ||
        std::memcmp (bytes + total - markerSize, vst3PrivateDataMarker, markerSize) != 0)
        return componentState;

    juce::int64 privateSize = 0;
    std::memcpy (&privateSize, bytes + total - markerSize - sizeof (juce::int64), sizeof (privateSize));
    // The size is stored little-endian; swapIfBigEndian converts it on big-endian machines.
    privateSize = (juce::int64) juce::ByteOrder::swapIfBigEndian ((juce::uint64) privateSize);

    const auto trailer = (juce::uint64) privateSize + markerSize + 2 * sizeof (juce::int64);

    // A negative size or one larger than the state also leaves it unchanged, so a marker that ends
    // the data by chance cannot cut the blob.
    if (privateSize < 0 || trailer > total)
        return componentState;

    return { bytes, (size_t) (total - trailer) };
}

/** The Turtle string literal of the LV2 state key: the value between quotes after the key. */
juce::Range<int> lv2BlobLiteral (const juce::String& turtle, const juce::String& pluginUri)
{
    const auto key = "<" + pluginUri + lv2StateKeySuffix + ">";
    const auto keyAt = turtle.indexOf (key);

    if (keyAt < 0)
        return {};

    // The first quote after the key opens the literal and the next one closes it; base64 text
    // contains no quotes.
    const auto open = turtle.indexOfChar (keyAt + key.length(), '"');
    const auto close = open < 0 ? -1 : turtle.indexOfChar (open + 1, '"');

    if (open < 0 || close < 0)
        return {};

    // The range excludes both quotes. An empty literal also gives an empty range, which callers
    // treat the same as a missing key.
    return { open + 1, close };
}
} // namespace

juce::MemoryBlock hostStateOf (LoadedPlugin& plugin)
{
    juce::MemoryBlock state;
    plugin.instance->getStateInformation (state);
    return state;
}

void restoreHostState (LoadedPlugin& plugin, const juce::MemoryBlock& hostState)
{
    plugin.instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
}

juce::MemoryBlock pluginBlobOf (LoadedPlugin& plugin)
{
    const auto state = hostStateOf (plugin);

    if (plugin.isVst3())
    {
        // A state that is not binary XML gives null, which falls through to noBlob.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        const auto* component = xml != nullptr ? xml->getChildByName (vst3ComponentTag) : nullptr;

        if (component == nullptr)
            noBlob ("the VST3 state has no component part");

        juce::MemoryBlock componentState;

        if (! componentState.fromBase64Encoding (component->getAllSubText()))
            noBlob ("the VST3 component state is not readable");

        return withoutVst3PrivateData (componentState);
    }

    // Every state that is not VST3 is read as LV2 Turtle text.
    const auto turtle = state.toString();
    const auto literal = lv2BlobLiteral (turtle, plugin.identifier);

    if (literal.isEmpty())
        noBlob ("the LV2 state has no " + juce::String (lv2StateKeySuffix).substring (1) + " entry");

    juce::MemoryBlock blob;

    if (! blob.fromBase64Encoding (turtle.substring (literal.getStart(), literal.getEnd())))
        noBlob ("the LV2 state entry is not readable");

    return blob;
}

void restorePluginBlob (LoadedPlugin& plugin, const juce::MemoryBlock& blob)
{
    if (plugin.isVst3())
    {
        // Holds only the component element, with the blob as its base64 text: the same shape
        // pluginBlobOf reads.
        juce::XmlElement state (vst3StateTag);
        state.createNewChildElement (vst3ComponentTag)->addTextElement (blob.toBase64Encoding());

        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
        restoreHostState (plugin, hostState);
        return;
    }

    // An LV2 state also carries the control ports; keep the instance's own and swap the blob.
    const auto turtle = hostStateOf (plugin).toString();
    const auto literal = lv2BlobLiteral (turtle, plugin.identifier);

    if (literal.isEmpty())
        noBlob ("the LV2 state has no " + juce::String (lv2StateKeySuffix).substring (1) + " entry");

    // Replaces only the text between the quotes, so the key, the quotes and the rest of the Turtle
    // stay as the instance wrote them.
    const auto replaced =
        turtle.replaceSection (literal.getStart(), literal.getLength(), blob.toBase64Encoding());
    restoreHostState (plugin, juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8()));
}

juce::StringArray identifiersInBlob (const juce::MemoryBlock& blob)
{
    juce::StringArray ids;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());

    // A std::function lets the lambda call itself for each child. addIfNotAlreadyThere keeps each
    // id once, in the order first met.
    const std::function<void (const juce::XmlElement&)> collect = [&] (const juce::XmlElement& element)
    {
        if (element.hasAttribute ("id"))
            ids.addIfNotAlreadyThere (element.getStringAttribute ("id"));

        for (const auto* child : element.getChildIterator())
            collect (*child);
    };

    // A blob that is not binary XML yields an empty list rather than an error.
    if (xml != nullptr)
        collect (*xml);

    return ids;
}

juce::MemoryBlock readFile (const std::string& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));

    if (! file.existsAsFile())
        throw HostError (ExitCode::missingFile, "file not found: " + path);

    juce::MemoryBlock data;

    if (! file.loadFileAsData (data))
        throw HostError (ExitCode::ioFailed, "could not read " + path);

    return data;
}

void writeFile (const std::string& path, const juce::MemoryBlock& data)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (path));

    // replaceWithData would delete the file for an empty block; an empty blob is still a file.
    const auto written = data.isEmpty() ? (file.deleteFile() && file.create().wasOk())
                                        : file.replaceWithData (data.getData(), data.getSize());

    if (! written)
        throw HostError (ExitCode::ioFailed, "could not write " + path);
}

} // namespace vantorel::testhost
