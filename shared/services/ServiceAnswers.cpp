/*
 * Turns the parsed JSON answers of the service's config and latest-release requests into plain
 * structs, reading each field through the typed readers from JsonAnswer.h. Every link goes through
 * readLinkField, so a link that fails isSafeWebLink arrives empty. A latest answer always ends up
 * with a non-empty download link.
 */
#include "ServiceAnswers.h"

#include "JsonAnswer.h"
#include "WebLink.h"

namespace vantorel
{
namespace
{
namespace field
{
const juce::Identifier ctaText ("ctaText");
const juce::Identifier ctaUrl ("ctaUrl");
const juce::Identifier studioEnabled ("studioEnabled");
const juce::Identifier ctaEnabled ("ctaEnabled");
const juce::Identifier news ("news");
const juce::Identifier id ("id");
const juce::Identifier title ("title");
const juce::Identifier body ("body");
const juce::Identifier build ("build");
const juce::Identifier version ("version");
const juce::Identifier notes ("notes");
const juce::Identifier downloadUrl ("downloadUrl");
} // namespace field

constexpr const char* downloadPath = "/download";

// An unsafe link is dropped rather than kept, so callers see the same empty value as for a missing
// field.
juce::String readLinkField (const juce::var& object, const juce::Identifier& name)
{
    auto link = readStringField (object, name);
    return isSafeWebLink (link) ? link : juce::String();
}
} // namespace

ConfigAnswer readConfigAnswer (const juce::var& answer)
{
    ConfigAnswer result;
    result.ctaText = readStringField (answer, field::ctaText);
    result.ctaUrl = readLinkField (answer, field::ctaUrl);
    result.studioEnabled = readFlagField (answer, field::studioEnabled);
    result.ctaEnabled = readFlagField (answer, field::ctaEnabled);

    // A missing news member yields a void var, which has no dynamic object, so the news fields
    // stay empty strings.
    const auto news = answer.getProperty (field::news, {});

    if (news.getDynamicObject() != nullptr)
    {
        result.news.id = readStringField (news, field::id);
        result.news.title = readStringField (news, field::title);
        result.news.body = readStringField (news, field::body);
    }

    return result;
}

UpdateInfo readLatestAnswer (const juce::var& answer, const juce::String& siteRoot)
{
    UpdateInfo result;
    result.build = readIntField (answer, field::build);
    result.version = readStringField (answer, field::version);
    result.notes = readStringField (answer, field::notes);
    result.downloadUrl = readLinkField (answer, field::downloadUrl);

    // An absent or unsafe link arrives here empty, and the download page under siteRoot takes its
    // place.
    if (result.downloadUrl.isEmpty())
        result.downloadUrl = siteRoot + downloadPath;

    return result;
}

} // namespace vantorel
