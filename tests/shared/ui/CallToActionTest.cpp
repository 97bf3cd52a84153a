#include "StubLinkLauncher.h"
#include "shared/ui/CallToAction.h"

#include <gtest/gtest.h>

namespace vantorel
{
namespace
{
ServiceState configured (const juce::String& text, const juce::String& url, bool enabled)
{
    ServiceState s;
    s.configReceived = true;
    s.ctaText = text;
    s.ctaUrl = url;
    s.ctaEnabled = enabled;
    return s;
}

TEST (CallToAction, FollowsTheConfigurationOnceItArrived)
{
    LinkButton link ("link");
    link.setButtonText ("Default text");
    link.setVisible (false);
    CallToAction cta (link);

    // Nothing received yet: the link keeps its text and stays hidden, whatever the flags say.
    ServiceState none;
    none.ctaText = "Not yet";
    EXPECT_FALSE (cta.apply (none));
    EXPECT_FALSE (link.isVisible());
    EXPECT_EQ (link.getButtonText(), "Default text");

    // A first configuration with the link switched off keeps it hidden.
    EXPECT_TRUE (cta.apply (configured ("Hear more", "https://a.example/x", false)));
    EXPECT_FALSE (link.isVisible());
    EXPECT_EQ (cta.target(), "https://a.example/x");

    // The same text again asks for no new layout; the flag turning on shows the link.
    EXPECT_FALSE (cta.apply (configured ("Hear more", "", true)));
    EXPECT_TRUE (link.isVisible());
    EXPECT_EQ (cta.target(), "https://a.example/x") << "an empty address keeps the last one";

    // An empty text keeps the last one.
    EXPECT_FALSE (cta.apply (configured ("", "", true)));
    EXPECT_EQ (link.getButtonText(), "Hear more");
}

TEST (CallToAction, TheLinkFitsItsTextAndNeverTheFooterWidth)
{
    LinkButton link ("link");
    const juce::Rectangle<int> footer (24, 574, 652, 38);

    link.setButtonText ("Short");
    layoutLinkButton (link, footer);
    const auto shortWidth = link.getWidth();
    EXPECT_EQ (link.getY(), 574);
    EXPECT_EQ (link.getHeight(), 38);
    EXPECT_NEAR (link.getBounds().getCentreX(), footer.getCentreX(), 1);

    link.setButtonText ("A much longer call to action text");
    layoutLinkButton (link, footer);
    EXPECT_GT (link.getWidth(), shortWidth);

    link.setButtonText (juce::String::repeatedString ("Very long ", 40));
    layoutLinkButton (link, footer);
    EXPECT_EQ (link.getBounds(), footer);

    // An empty footer leaves the link where it was.
    layoutLinkButton (link, { 24, 574, 0, 38 });
    EXPECT_EQ (link.getBounds(), footer);
}

TEST (CallToAction, OpensTheReceivedAddressOrTheSiteRoot)
{
    const test::StubLinkLauncher launcher;
    LinkButton link ("link");
    CallToAction cta (link);

    cta.open ("https://site.example");
    cta.apply (configured ("Go", "https://site.example/offer", true));
    cta.open ("https://site.example");

    ASSERT_TRUE (launcher.waitForRuns (2));
    const auto runs = launcher.runs();
    EXPECT_TRUE (runs.contains (juce::StringArray { "https://site.example" }));
    EXPECT_TRUE (runs.contains (juce::StringArray { "https://site.example/offer" }));
}

} // namespace
} // namespace vantorel
