#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>

namespace vantorel::integration
{

/** The plug-in's state blob: magic, 32-bit little-endian text length, UTF-8 XML, a zero. */
constexpr std::uint32_t stateMagic = 0x21324356; // the bytes "VC2!"
constexpr size_t stateHeaderBytes = 8;

struct DecodedBlob
{
    size_t size = 0;
    std::uint32_t magic = 0;
    std::uint32_t lengthField = 0;
    std::string text; ///< the bytes after the header, without the last one
    int lastByte = -1;
};

DecodedBlob decodeBlob (const juce::MemoryBlock& blob);

/** Builds a blob byte by byte, so tests can make it wrong in exactly one way. */
juce::MemoryBlock
makeBlob (std::uint32_t magic, std::uint32_t lengthField, const std::string& text, bool trailingZero);

/** A well-formed blob around this text. */
juce::MemoryBlock makeBlob (const std::string& text);

/** The "value" of each PARAM child of the blob's XML by "id"; empty when the XML cannot be read. */
std::map<std::string, double> parameterValuesIn (const DecodedBlob& blob);

/** The blob that `state-dump` printed (base64 in its JSON). */
juce::MemoryBlock blobFromDump (const juce::var& dump);

/** The blob as JUCE's LV2 wrapper keeps it in an LV2 state: its size in bytes, a dot, and JUCE's
    own base64 form of the bytes. */
std::string lv2StateString (const juce::MemoryBlock& blob);

/** One-line XML with PARAM children carrying id and value, under the given root tag. */
std::string paramsXml (const std::map<std::string, std::string>& values,
                       const std::string& rootTag = "PARAMS");

} // namespace vantorel::integration
