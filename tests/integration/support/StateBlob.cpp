/*
 * Reads and builds the plug-ins' state blobs: an 8-byte header of two little-endian 32-bit words,
 * then the XML text and a last byte. decodeBlob splits a blob into its fields without checking
 * them, makeBlob writes the same layout, and the remaining helpers turn blobs into parameter
 * values, test host dumps and LV2 state strings.
 */
#include "StateBlob.h"

namespace vantorel::integration
{
namespace
{
std::uint32_t readLittleEndian32 (const std::uint8_t* bytes)
{
    // The byte at the lowest address is the least significant: bytes 01 02 03 04 read as
    // 0x04030201.
    return (std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8) | ((std::uint32_t) bytes[2] << 16) |
           ((std::uint32_t) bytes[3] << 24);
}

void appendLittleEndian32 (juce::MemoryBlock& block, std::uint32_t value)
{
    // The inverse of readLittleEndian32: the lowest byte of the value is appended first.
    const std::uint8_t bytes[] = { (std::uint8_t) value, (std::uint8_t) (value >> 8),
                                   (std::uint8_t) (value >> 16), (std::uint8_t) (value >> 24) };
    block.append (bytes, sizeof (bytes));
}
} // namespace

DecodedBlob decodeBlob (const juce::MemoryBlock& blob)
{
    DecodedBlob decoded;
    decoded.size = blob.getSize();
    const auto* bytes = static_cast<const std::uint8_t*> (blob.getData());

    // A blob shorter than the header keeps magic and length field at 0.
    if (decoded.size >= stateHeaderBytes)
    {
        decoded.magic = readLittleEndian32 (bytes);
        decoded.lengthField = readLittleEndian32 (bytes + 4);
    }

    // Exactly 8 bytes give an empty text and a last byte of -1; a 20-byte blob gives 11 text bytes
    // and the byte at index 19 as the last one, whatever its value.
    if (decoded.size > stateHeaderBytes)
    {
        decoded.text.assign (reinterpret_cast<const char*> (bytes + stateHeaderBytes),
                             decoded.size - stateHeaderBytes - 1);
        decoded.lastByte = bytes[decoded.size - 1];
    }

    return decoded;
}

juce::MemoryBlock
makeBlob (std::uint32_t magic, std::uint32_t lengthField, const std::string& text, bool trailingZero)
{
    juce::MemoryBlock blob;
    appendLittleEndian32 (blob, magic);
    appendLittleEndian32 (blob, lengthField);
    // The length field is written as given, not worked out from the text, so a test can make it
    // disagree with the bytes.
    blob.append (text.data(), text.size());

    if (trailingZero)
    {
        const char zero = 0;
        blob.append (&zero, 1);
    }

    return blob;
}

juce::MemoryBlock makeBlob (const std::string& text)
{
    // The length field counts the text only, not the trailing zero.
    return makeBlob (stateMagic, (std::uint32_t) text.size(), text, true);
}

std::map<std::string, double> parameterValuesIn (const DecodedBlob& blob)
{
    std::map<std::string, double> values;

    // XML that fails to parse gives an empty map; a PARAM without "value" reads as 0, and a
    // repeated id keeps the last one.
    if (const auto xml = juce::parseXML (juce::String::fromUTF8 (blob.text.data(), (int) blob.text.size())))
        for (const auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id").toStdString()] = child->getDoubleAttribute ("value");

    return values;
}

juce::MemoryBlock blobFromDump (const juce::var& dump)
{
    juce::MemoryOutputStream bytes;
    // The text under the dump's "base64" property is decoded into the stream, and whatever it
    // holds is returned.
    juce::Base64::convertFromBase64 (bytes, dump["base64"].toString());
    return bytes.getMemoryBlock();
}

std::string lv2StateString (const juce::MemoryBlock& blob)
{
    return blob.toBase64Encoding().toStdString();
}

std::string paramsXml (const std::map<std::string, std::string>& values, const std::string& rootTag)
{
    // Values go in as given, and std::map orders the PARAM children by id: {"gain": "0.5"} gives
    // the declaration, then <PARAMS><PARAM id="gain" value="0.5"/></PARAMS>.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + ">";

    for (const auto& [id, value] : values)
        xml += "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";

    return xml + "</" + rootTag + ">";
}

} // namespace vantorel::integration
