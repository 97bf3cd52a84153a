/*
 * Keeps a product's per-user settings as one XML element whose attributes are read with defaults
 * and written whole, and makes random install identifiers. readFile parses a file and hands its
 * element to readFrom. writeFile builds a fresh element with createXml and writes it, so the same
 * attribute names carry each value both ways. Links read from disk pass the same isSafeWebLink
 * check as service answers.
 */
#include "SettingsFile.h"

#include "WebLink.h"

#include <cstdlib>
#include <limits>

namespace vantorel
{
namespace
{
constexpr const char* folderName = "Vantorel";
constexpr const char* rootElementName = "VantorelPlugin";
constexpr const char* newsSeparator = ",";

namespace attr
{
const juce::Identifier installId ("installId");
const juce::Identifier acceptedNews ("acceptedNews");
const juce::Identifier ctaText ("ctaText");
const juce::Identifier ctaUrl ("ctaUrl");
const juce::Identifier studioEnabled ("studioEnabled");
const juce::Identifier ctaEnabled ("ctaEnabled");
const juce::Identifier dismissedBuild ("dismissedBuild");
} // namespace attr

constexpr int installIdBytes = 16;
constexpr int versionByteIndex = 6;
constexpr int variantByteIndex = 8;
constexpr int versionMask = 0x0f;
constexpr int versionBits = 0x40;
constexpr int variantMask = 0x3f;
constexpr int variantBits = 0x80;
constexpr int byteValueCount = 256;
constexpr int installIdGroupEnds[] = { 4, 6, 8, 10 };

/** C strtol semantics (white space, sign, digits up to the first other character, none gives 0),
    clamped so that a huge stored value cannot wrap round when it becomes an int. */
int parseBuildNumber (const juce::String& text) noexcept
{
    // A null end pointer makes strtol stop at the first non-digit, so "42abc" gives 42 and "abc"
    // gives 0.
    const auto value = std::strtol (text.toRawUTF8(), nullptr, 10);
    // long may be wider than int, so values outside the int range clamp to its limits instead of
    // being truncated.
    return static_cast<int> (juce::jlimit<long> (std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max(),
                                                 value));
}
} // namespace

juce::File SettingsFile::getFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile (folderName);
    folder.createDirectory();
    return folder;
}

void SettingsFile::readFrom (const juce::XmlElement& element)
{
    installId = element.getStringAttribute (attr::installId);

    // Commas split the list with no quote characters, and empty or blank entries are removed, so
    // "a,,b," reads as two ids.
    acceptedNews = juce::StringArray::fromTokens (element.getStringAttribute (attr::acceptedNews),
                                                  newsSeparator,
                                                  {});
    acceptedNews.removeEmptyStrings (true);

    ctaText = element.getStringAttribute (attr::ctaText);
    ctaUrl = element.getStringAttribute (attr::ctaUrl);

    // Cleared rather than kept, so only an empty or safe web link leaves readFrom.
    if (! isStorableLink (ctaUrl))
        ctaUrl = {};

    studioEnabled = element.getBoolAttribute (attr::studioEnabled, true);
    ctaEnabled = element.getBoolAttribute (attr::ctaEnabled, true);

    // Without the attribute the current value is kept, which is 0 for a freshly made object.
    if (element.hasAttribute (attr::dismissedBuild))
        dismissedBuild = parseBuildNumber (element.getStringAttribute (attr::dismissedBuild));
}

std::unique_ptr<juce::XmlElement> SettingsFile::createXml() const
{
    auto element = std::make_unique<juce::XmlElement> (rootElementName);
    element->setAttribute (attr::installId, installId);
    element->setAttribute (attr::acceptedNews, acceptedNews.joinIntoString (newsSeparator));
    element->setAttribute (attr::ctaText, ctaText);
    element->setAttribute (attr::ctaUrl, ctaUrl);
    // Flags are written as "1" or "0", which getBoolAttribute reads back as on and off.
    element->setAttribute (attr::studioEnabled, juce::String (studioEnabled ? 1 : 0));
    element->setAttribute (attr::ctaEnabled, juce::String (ctaEnabled ? 1 : 0));
    element->setAttribute (attr::dismissedBuild, juce::String (dismissedBuild));
    return element;
}

bool SettingsFile::readFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    const auto element = juce::parseXML (file);

    if (element == nullptr)
        return false;

    readFrom (*element);
    return true;
}

bool SettingsFile::writeFile (const juce::File& file) const
{
    // A directory in the file's place cannot be replaced; skip the rename's retries and pauses.
    if (file.isDirectory())
        return false;

    return createXml()->writeTo (file);
}

juce::String makeInstallId (juce::Random& random)
{
    juce::uint8 bytes[installIdBytes];

    for (auto& b : bytes)
        b = static_cast<juce::uint8> (random.nextInt (byteValueCount));

    // Keeps the low four bits and sets the high nibble to 4, so the third group always begins with
    // '4'.
    bytes[versionByteIndex] = static_cast<juce::uint8> ((bytes[versionByteIndex] & versionMask) | versionBits);
    // The top two bits become 10, so the fourth group begins with 8, 9, a or b.
    bytes[variantByteIndex] = static_cast<juce::uint8> ((bytes[variantByteIndex] & variantMask) | variantBits);

    static constexpr char hexDigits[] = "0123456789abcdef";
    juce::String text;
    // 32 hex digits and 4 dashes make 36 characters, so 40 bytes is enough.
    text.preallocateBytes (40);
    auto nextGroupEnd = std::begin (installIdGroupEnds);

    for (int i = 0; i < installIdBytes; ++i)
    {
        // A dash goes before bytes 4, 6, 8 and 10, splitting the 16 bytes 4-2-2-2-6, which is
        // 8-4-4-4-12 hex digits.
        if (nextGroupEnd != std::end (installIdGroupEnds) && i == *nextGroupEnd)
        {
            text << '-';
            ++nextGroupEnd;
        }

        // High nibble first, then low, each mapped through the lower-case digit table.
        text << hexDigits[bytes[i] >> 4] << hexDigits[bytes[i] & 0x0f];
    }

    return text;
}

bool isStorableLink (const juce::String& link)
{
    // Empty stands for no stored link, so it is allowed even though isSafeWebLink rejects it.
    return link.isEmpty() || isSafeWebLink (link);
}

} // namespace vantorel
