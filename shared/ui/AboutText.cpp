/*
 * Formats the About box's texts and a build stamp made from the compiler's date and time strings.
 * isoDate rewrites the date only when it has the expected three fields, and makeBuildStamp falls
 * back to the raw date otherwise. printableBuildStamp filters the stamp before aboutMessage shows
 * it.
 */
#include "AboutText.h"

namespace vantorel
{
namespace
{
constexpr juce::juce_wchar firstPrintable = 32, lastPrintable = 126;

/** "Jul 15 2026" as "2026-07-15"; empty when it is not in that form. */
juce::String isoDate (const juce::String& compilerDate)
{
    static const juce::StringArray months { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // A double space, as before a one-digit day, leaves an empty token that the loop below drops;
    // "Jul  5 2026" then gives 2026-07-05.
    const auto parts = juce::StringArray::fromTokens (compilerDate, " ", "");
    juce::StringArray fields;

    for (const auto& p : parts)
        if (p.isNotEmpty())
            fields.add (p);

    // indexOf gives -1 for an unknown month, which becomes 0 and fails the check below.
    const auto month = months.indexOf (fields[0]) + 1;

    if (fields.size() != 3 || month == 0 || ! fields[1].containsOnly ("0123456789")
        || ! fields[2].containsOnly ("0123456789") || fields[2].length() != 4)
        return {};

    return fields[2] + "-" + juce::String (month).paddedLeft ('0', 2) + "-" + fields[1].paddedLeft ('0', 2);
}
} // namespace

juce::String makeBuildStamp (const char* compilerDate, const char* compilerTime)
{
    const auto date = isoDate (compilerDate);
    return (date.isNotEmpty() ? date : juce::String (compilerDate)) + " " + juce::String (compilerTime);
}

juce::String printableBuildStamp (const juce::String& stamp)
{
    juce::String printable;

    for (auto p = stamp.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= firstPrintable && *p <= lastPrintable)
            printable += *p;

    return printable.isNotEmpty() ? printable : juce::String ("(unknown)");
}

juce::String aboutMessage (const juce::String& productName, const juce::String& version, const juce::String& buildStamp)
{
    return productName + "\nVersion " + version + "\nBuilt " + printableBuildStamp (buildStamp)
           + juce::String (juce::CharPointer_UTF8 (
               "\n\nThis is a BETA release. You may run into bugs or rough edges \xe2\x80\x94\n"
               "please send us feedback so we can make it better."));
}

juce::String aboutTitle (const juce::String& productName)
{
    return "About " + productName;
}

} // namespace vantorel
