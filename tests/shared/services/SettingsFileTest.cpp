/*
 * Checks how the settings file is read and written, both through OnlineServices loading and saving
 * and through SettingsFile::readFrom directly. The tests cover the written format (XML
 * declaration, a VantorelPlugin root with seven attributes in a fixed order and no children), a
 * byte-stable round trip, and defaults with a fresh version-4 identifier whenever the file cannot
 * be used. They also cover the parse rules for lists, flags, builds and links, identifier
 * generation, and concurrent saves. Each test starts from an emptied folder that does not exist
 * yet, and constructInstance repeats a processor's load and save without starting the service
 * thread.
 */
#include "SettingsTestSupport.h"
#include "shared/services/OnlineServices.h"
#include "shared/services/SettingsFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <set>
#include <thread>

namespace vantorel
{
namespace
{
using test::attributeNamesOf;
using test::isVersion4Id;
using test::settingsAttributeOrder;

// No test here starts the service thread; the address only keeps any slip on this machine.
const juce::String unusedSiteRoot = "http://127.0.0.1:9";

// SetUp only empties the folder without creating it, so tests can check that saving creates it or
// can put something else in its place.
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = test::freshSettingsFolder(); }

    // Built with the same name and build as ServiceTestSupport, so the settings file name matches
    // the one settingsFile returns.
    std::unique_ptr<OnlineServices> makeServices()
    {
        return std::make_unique<OnlineServices> ("machine", "Vantorel Machine", "1.08", 108, unusedSiteRoot);
    }

    /** What a processor's constructor does with its services, short of starting the thread. */
    std::unique_ptr<OnlineServices> constructInstance()
    {
        auto services = makeServices();
        services->loadSettings();
        services->saveSettings();
        return services;
    }

    juce::File settingsFile() const { return folder.getChildFile ("machine.settings"); }

    juce::File folder;
};

// The folder is missing at the start, so the first save has to create it. The fresh file holds a
// new version-4 id, empty news, text and link, both flags "1" and dismissedBuild "0".
TEST_F (SettingsFileTest, FreshInstallCreatesFolderAndWritesCompleteFile)
{
    ASSERT_FALSE (folder.exists());

    const auto services = constructInstance();

    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_EQ (services->getSettingsFile(), settingsFile());

    const auto text = settingsFile().loadFileAsString();
    // The text begins with the XML declaration, then CRLF line endings and a blank line before the
    // root; the element closes itself at the end.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VantorelPlugin "));
    EXPECT_TRUE (text.endsWith ("/>\r\n"));

    const auto element = juce::parseXML (text);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getTagName(), "VantorelPlugin");
    EXPECT_EQ (element->getNumChildElements(), 0);
    EXPECT_EQ (attributeNamesOf (*element), settingsAttributeOrder);
    EXPECT_EQ (element->getStringAttribute ("installId"), services->getInstallId());
    EXPECT_TRUE (isVersion4Id (services->getInstallId()));
    EXPECT_EQ (element->getStringAttribute ("acceptedNews"), "");
    EXPECT_EQ (element->getStringAttribute ("ctaText"), "");
    EXPECT_EQ (element->getStringAttribute ("ctaUrl"), "");
    EXPECT_EQ (element->getStringAttribute ("studioEnabled"), "1");
    EXPECT_EQ (element->getStringAttribute ("ctaEnabled"), "1");
    EXPECT_EQ (element->getStringAttribute ("dismissedBuild"), "0");

    // No temporary sibling is left behind by the replace-by-rename.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// The stored file uses LF endings, entity-escaped text and link, a spaced news id and a negative
// build. Loading decodes the entities, and a second load and save must produce a byte-identical
// file that keeps the same identifier.
TEST_F (SettingsFileTest, StoredValuesSurviveALoadAndSaveRoundTrip)
{
    folder.createDirectory();
    const juce::String stored =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<VantorelPlugin installId=\"0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b\" acceptedNews=\"news-1,news 2\""
        " ctaText=\"Try &quot;Studio&quot; &amp; more &lt;now&gt;\" ctaUrl=\"https://vantorel.example/studio?a=1&amp;b=2\""
        " studioEnabled=\"0\" ctaEnabled=\"1\" dismissedBuild=\"-3\"/>\n";
    ASSERT_TRUE (settingsFile().replaceWithText (stored));

    const auto first = constructInstance();
    const auto state = first->getServiceState();
    EXPECT_EQ (first->getInstallId(), "0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b");
    EXPECT_EQ (state.ctaText, "Try \"Studio\" & more <now>");
    EXPECT_EQ (state.ctaUrl, "https://vantorel.example/studio?a=1&b=2");
    EXPECT_FALSE (state.studioEnabled);
    EXPECT_TRUE (state.ctaEnabled);
    EXPECT_FALSE (state.configReceived);

    const auto savedOnce = settingsFile().loadFileAsString();
    const auto second = constructInstance();
    EXPECT_EQ (second->getInstallId(), first->getInstallId());
    // Identical bytes show that a save depends only on the values held, not on when or how often
    // it runs.
    EXPECT_EQ (settingsFile().loadFileAsString(), savedOnce);

    const auto element = juce::parseXML (savedOnce);
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("acceptedNews"), "news-1,news 2");
    EXPECT_EQ (element->getStringAttribute ("dismissedBuild"), "-3");
}

// Each content below yields a new version-4 id, both flags on and empty text, and the save
// rewrites the file with all seven attributes. The last two rows parse as XML but carry no usable
// identifier.
TEST_F (SettingsFileTest, UnusableFilesGiveDefaultsAndANewIdentifier)
{
    struct Case
    {
        const char* name;
        std::string contents;
    };

    const Case cases[] = {
        { "empty file", "" },
        { "text that is not XML", "installId=abc\nthis is not xml <<<" },
        { "binary bytes", std::string ("\xff\xfe\x00\x01\x80<Vantorel", 14) },
        { "root without attributes", "<VantorelPlugin/>" },
        { "truncated document", "<?xml version=\"1.0\"?><VantorelPlugin installId=\"abc" },
        { "empty identifier", "<VantorelPlugin installId=\"\" studioEnabled=\"1\"/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new emptied folder per case, so no file from the previous case is loaded.
        folder = test::freshSettingsFolder();
        folder.createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithData (c.contents.data(), c.contents.size()));

        const auto services = constructInstance();
        const auto state = services->getServiceState();
        EXPECT_TRUE (isVersion4Id (services->getInstallId()));
        EXPECT_TRUE (state.studioEnabled);
        EXPECT_TRUE (state.ctaEnabled);
        EXPECT_TRUE (state.ctaText.isEmpty());

        const auto element = juce::parseXML (settingsFile());
        ASSERT_NE (element, nullptr);
        EXPECT_EQ (attributeNamesOf (*element), settingsAttributeOrder);
        EXPECT_EQ (element->getStringAttribute ("installId"), services->getInstallId());
    }
}

// The first block only loads: defaults and an id are made in memory, and the missing file is not
// created.
TEST_F (SettingsFileTest, MissingFileAndADirectoryInItsPlaceGiveDefaults)
{
    {
        const auto services = makeServices();
        services->loadSettings();
        EXPECT_TRUE (isVersion4Id (services->getInstallId()));
        EXPECT_FALSE (settingsFile().exists());   // loading alone never writes
    }

    // A directory where the file should be cannot be read or replaced: defaults in memory, the
    // directory left as it was, and no stall or crash.
    ASSERT_TRUE (settingsFile().createDirectory());
    const auto services = constructInstance();
    EXPECT_TRUE (isVersion4Id (services->getInstallId()));
    EXPECT_TRUE (services->getServiceState().studioEnabled);
    EXPECT_TRUE (settingsFile().isDirectory());
}

TEST_F (SettingsFileTest, FileWithoutReadPermissionGivesDefaultsAndIsReplaced)
{
    folder.createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithText (
        "<VantorelPlugin installId=\"11111111-2222-4333-8444-555555555555\" studioEnabled=\"0\"/>"));
    // Mode 0 removes every permission from the file, so opening it for reading should fail.
    ASSERT_EQ (chmod (settingsFile().getFullPathName().toRawUTF8(), 0), 0);

    if (juce::FileInputStream (settingsFile()).openedOk())
        GTEST_SKIP() << "this user can read any file";

    const auto services = constructInstance();
    EXPECT_NE (services->getInstallId(), "11111111-2222-4333-8444-555555555555");
    EXPECT_TRUE (isVersion4Id (services->getInstallId()));
    EXPECT_TRUE (services->getServiceState().studioEnabled);

    // The save replaces the unreadable file by rename, which needs only the folder's permission.
    const auto element = juce::parseXML (settingsFile());
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getStringAttribute ("installId"), services->getInstallId());
}

// The folder's path is taken by a regular file, so the save cannot create the folder. Construction
// must still finish with an id in memory and leave that file's text untouched.
TEST_F (SettingsFileTest, SaveFailsQuietlyWhenTheFolderIsAFile)
{
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    const auto services = constructInstance();
    EXPECT_TRUE (isVersion4Id (services->getInstallId()));
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");
}

// Cases read by readFrom alone. acceptedNews splits on commas and drops empty and all-space items,
// keeping the others verbatim with their spaces, so ",a,,  ,b ,c" gives a, "b " and c. An absent
// flag is on; after leading spaces a value starting with 1, y or t in either case is on, and
// anything else, "on" included, is off. dismissedBuild reads a signed leading number after spaces,
// gives 0 when the text does not start with one, and clamps to int range.
TEST_F (SettingsFileTest, AttributeParseRules)
{
    struct Case
    {
        const char* attributes;
        juce::StringArray acceptedNews;
        bool studioEnabled;
        bool ctaEnabled;
        int dismissedBuild;
    };

    const Case cases[] = {
        { R"(acceptedNews=",a,,  ,b ,c")", { "a", "b ", "c" }, true, true, 0 },
        { R"(acceptedNews="")", {}, true, true, 0 },
        { R"(acceptedNews=" x" studioEnabled="yes" ctaEnabled="  True")", { " x" }, true, true, 0 },
        { R"(studioEnabled="Y" ctaEnabled="t")", {}, true, true, 0 },
        { R"(studioEnabled="  1" ctaEnabled="0")", {}, true, false, 0 },
        { R"(studioEnabled="" ctaEnabled="false")", {}, false, false, 0 },
        { R"(studioEnabled="no" ctaEnabled="on")", {}, false, false, 0 },
        { R"(dismissedBuild="123abc")", {}, true, true, 123 },
        { R"(dismissedBuild="abc12")", {}, true, true, 0 },
        { R"(dismissedBuild="  -42")", {}, true, true, -42 },
        { R"(dismissedBuild="+7")", {}, true, true, 7 },
        { R"(dismissedBuild="")", {}, true, true, 0 },
        { R"(dismissedBuild="99999999999")", {}, true, true, INT_MAX },
        { R"(dismissedBuild="-99999999999")", {}, true, true, INT_MIN },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto element = juce::parseXML (juce::String ("<VantorelPlugin ") + c.attributes + "/>");
        ASSERT_NE (element, nullptr);

        // A default-constructed SettingsFile, so absent attributes show its defaults: both flags
        // on and build 0.
        SettingsFile settings;
        settings.readFrom (*element);
        EXPECT_EQ (settings.acceptedNews, c.acceptedNews);
        EXPECT_EQ (settings.studioEnabled, c.studioEnabled);
        EXPECT_EQ (settings.ctaEnabled, c.ctaEnabled);
        EXPECT_EQ (settings.dismissedBuild, c.dismissedBuild);
    }
}

// A stored link is kept only when it has an http or https scheme in any case, something after the
// scheme, and none of $, `, space, quote, newline or backslash. Anything else becomes empty.
TEST_F (SettingsFileTest, StoredLinksThatAreNotPlainWebLinksAreDropped)
{
    struct Case
    {
        const char* stored;
        const char* kept;
    };

    const Case cases[] = {
        { "https://vantorel.example/page?x=1", "https://vantorel.example/page?x=1" },
        { "HTTP://vantorel.example", "HTTP://vantorel.example" },
        { "", "" },
        { "javascript:alert(1)", "" },
        { "file:///etc/passwd", "" },
        { "https://", "" },
        { "https://vantorel.example/$(touch x)", "" },
        { "https://vantorel.example/`id`", "" },
        { "https://vantorel.example/a b", "" },
        { "https://vantorel.example/&quot;x", "" },
        { "https://vantorel.example/&#10;x", "" },
        { "https://vantorel.example/a\\b", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        const auto element = juce::parseXML (juce::String ("<VantorelPlugin ctaUrl=\"") + c.stored + "\"/>");
        ASSERT_NE (element, nullptr);

        SettingsFile settings;
        // Set first, so the cases show that a refused or empty link clears the field rather than
        // keeping the earlier value.
        settings.ctaUrl = "https://previous.example";
        settings.readFrom (*element);
        EXPECT_EQ (settings.ctaUrl, c.kept);
    }
}

// The root's tag is not checked when reading: the id and text under OtherRoot are taken. The
// rewrite uses a VantorelPlugin root with only the seven attributes, and drops the extra
// attribute, the child element and the text.
TEST_F (SettingsFileTest, ForeignRootExtraAttributesAndChildrenAreRewrittenClean)
{
    folder.createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithText (
        "<OtherRoot colour=\"red\" installId=\"11111111-2222-4333-8444-555555555555\" ctaText=\"Hi\">"
        "<Child a=\"1\"/>text</OtherRoot>"));

    const auto services = constructInstance();
    EXPECT_EQ (services->getInstallId(), "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ (services->getServiceState().ctaText, "Hi");

    const auto element = juce::parseXML (settingsFile());
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->getTagName(), "VantorelPlugin");
    EXPECT_EQ (attributeNamesOf (*element), settingsAttributeOrder);
    EXPECT_EQ (element->getNumChildElements(), 0);
    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("text"));
}

TEST_F (SettingsFileTest, GeneratedIdentifiersHaveTheVersion4LayoutAndDiffer)
{
    std::set<juce::String> seen;

    // 500 fixed seeds must each give a well-formed id, and all 500 must differ.
    for (int seed = 0; seed < 500; ++seed)
    {
        juce::Random random (seed);
        const auto id = makeInstallId (random);
        ASSERT_TRUE (isVersion4Id (id)) << id;
        seen.insert (id);
    }

    EXPECT_EQ (seen.size(), 500u);

    // Two instances made in the same moment must not share an identifier.
    const auto a = makeServices();
    const auto b = makeServices();
    a->loadSettings();
    b->loadSettings();
    EXPECT_NE (a->getInstallId(), b->getInstallId());
}

// Four threads run 25 saves each, 100 in all, on one instance. The file must still parse with
// every attribute, and the single child of the folder shows that no temporary file was left.
TEST_F (SettingsFileTest, ConcurrentSavesLeaveACompleteFile)
{
    const auto services = constructInstance();
    std::vector<std::thread> writers;

    for (int t = 0; t < 4; ++t)
        writers.emplace_back ([&services]
                              {
                                  for (int i = 0; i < 25; ++i)
                                      services->saveSettings();
                              });

    for (auto& w : writers)
        w.join();

    const auto element = juce::parseXML (settingsFile());
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (attributeNamesOf (*element), settingsAttributeOrder);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

} // namespace
} // namespace vantorel
