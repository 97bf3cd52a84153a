/*
 * Turns a command-line plug-in argument into a hosted instance. A URI goes straight to the LV2
 * format. An existing path counts as an LV2 bundle folder if it holds manifest.ttl, or as a VST3
 * bundle if it ends in .vst3. Each route yields a PluginDescription, which the format manager then
 * instantiates at the given rate and block size. LV2 bundles are resolved by scanning the search
 * folders, matching the scanned URIs against the manifest text, then looking up the one match by
 * URI. Every failure leaves through a thrown HostError, so load returns a live instance or
 * nothing.
 */
#include "PluginLoader.h"

#include "HostError.h"

namespace vantorel::testhost
{
namespace
{
[[noreturn]] void failToLoad (const juce::String& message)
{
    throw HostError (ExitCode::loadFailed, message.toStdString());
}

// A plain prefix test, so a relative or absolute file path matches none of these and goes to the
// file branch in load.
bool looksLikeUri (const juce::String& text)
{
    return text.startsWith ("http://") || text.startsWith ("https://") || text.startsWith ("urn:") ||
           text.startsWith ("file://");
}

bool isLv2Bundle (const juce::File& folder)
{
    return folder.isDirectory() && folder.getChildFile ("manifest.ttl").existsAsFile();
}

// Relative folders resolve against the working directory, as the plug-in path does in load;
// getChildFile keeps absolute folders as given.
juce::FileSearchPath searchPathOf (const std::vector<std::string>& folders)
{
    juce::FileSearchPath path;

    for (const auto& folder : folders)
        path.add (juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (folder)));

    return path;
}
} // namespace

// The manager takes ownership of both formats while vst3 and lv2 keep raw pointers into them.
// get() is read before release(), and the pointers stay valid only as long as formats lives.
PluginLoader::PluginLoader()
{
    auto vst3Format = std::make_unique<juce::VST3PluginFormat>();
    auto lv2Format = std::make_unique<juce::LV2PluginFormat>();
    vst3 = vst3Format.get();
    lv2 = lv2Format.get();
    formats.addFormat (vst3Format.release());
    formats.addFormat (lv2Format.release());
}

LoadedPlugin PluginLoader::load (const std::string& plugin,
                                 const std::vector<std::string>& lv2Paths,
                                 double sampleRate,
                                 int blockSize)
{
    const juce::String text (plugin);
    juce::PluginDescription description;

    if (looksLikeUri (text))
    {
        description = findLv2ByUri (text, lv2Paths);
    }
    else
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (text);

        if (! file.exists())
            throw HostError (ExitCode::missingFile, "plug-in not found: " + plugin);

        // The bundle test comes before the extension test, so a folder holding manifest.ttl counts
        // as LV2 even if its name ends in .vst3.
        if (isLv2Bundle (file))
            description = findLv2InBundle (file, lv2Paths);
        else if (file.hasFileExtension ("vst3"))
            description = findVst3 (file);
        else
            failToLoad ("not a VST3 bundle or an LV2 bundle: " + text);
    }

    juce::String error;
    // The format fills error only on failure; the message below appends it only when it is not
    // empty.
    auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);

    if (instance == nullptr)
        failToLoad ("could not create " + description.pluginFormatName + " plug-in " +
                    description.fileOrIdentifier + (error.isNotEmpty() ? ": " + error : juce::String()));

    return { std::move (instance), description.pluginFormatName, description.fileOrIdentifier };
}

juce::PluginDescription PluginLoader::findVst3 (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> found;
    vst3->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        failToLoad ("no VST3 plug-in could be loaded from " + bundle.getFullPathName());

    // If the module yields several descriptions, only the first is used.
    return *found.getFirst();
}

juce::StringArray PluginLoader::searchLv2 (const juce::FileSearchPath& folders)
{
    return lv2->searchPathsForPlugins (folders, true);
}

juce::PluginDescription PluginLoader::findLv2InBundle (const juce::File& bundle,
                                                       const std::vector<std::string>& lv2Paths)
{
    // The bundle's URI is only known from its Turtle files: of the plug-ins found, keep those
    // that the bundle's manifest names.
    auto folders = searchPathOf (lv2Paths);
    // Adding the bundle's parent means the bundle itself is scanned even when lv2Paths is empty.
    folders.add (bundle.getParentDirectory());
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();

    juce::StringArray candidates;

    // A URI counts only when it appears in Turtle's angle-bracket form. With the manifest naming
    // <urn:a:b>, a scanned urn:a does not match, because "<urn:a>" is not in the text.
    for (const auto& uri : searchLv2 (folders))
        if (manifest.contains ("<" + uri + ">"))
            candidates.addIfNotAlreadyThere (uri);

    if (candidates.isEmpty())
        failToLoad ("no LV2 plug-in could be loaded from the bundle " + bundle.getFullPathName());

    if (candidates.size() > 1)
        failToLoad ("the bundle " + bundle.getFullPathName() +
                    " holds several plug-ins; give the URI instead: " + candidates.joinIntoString (" "));

    // Passing no paths skips the rescan in findLv2ByUri, since searchLv2 has just run over these
    // folders.
    return findLv2ByUri (candidates[0], {});
}

juce::PluginDescription PluginLoader::findLv2ByUri (const juce::String& uri,
                                                    const std::vector<std::string>& lv2Paths)
{
    // The returned list is discarded; the call runs only so the format scans these folders before
    // the lookup by URI.
    if (! lv2Paths.empty())
        searchLv2 (searchPathOf (lv2Paths));

    juce::OwnedArray<juce::PluginDescription> found;
    lv2->findAllTypesForFile (found, uri);

    if (found.isEmpty())
        failToLoad ("no LV2 plug-in with the URI " + uri + " was found");

    return *found.getFirst();
}

} // namespace vantorel::testhost
