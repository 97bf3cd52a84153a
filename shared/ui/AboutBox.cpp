/*
 * Builds the About box: a modal alert window with the product's text, two link rows and two answer
 * buttons, handed to a DialogKeeper. Each AboutLinkRow places a plain label and a hyperlink side
 * by side, sized from their measured texts. Only a Send Feedback answer does anything: it opens
 * the feedback page.
 */
#include "AboutBox.h"

#include "AboutText.h"
#include "Palette.h"
#include "WebLinkButton.h"
#include "WebLinkOpener.h"

#include <cmath>

namespace vantorel
{
namespace
{
constexpr float rowFontHeight = 14.0f;
constexpr int rowHeightPx = 22, labelGapPx = 4, linkGapPx = 8, rowExtraPx = 12;

int textWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up so the width is not cut short by a fraction of a pixel.
    return static_cast<int> (std::ceil (font.getStringWidthFloat (text)));
}
} // namespace

AboutLinkRow::AboutLinkRow (const juce::String& prefix, const juce::String& linkText, const juce::String& address)
    : link (std::make_unique<WebLinkButton> (linkText, address))
{
    const juce::Font font (rowFontHeight);

    label.setText (prefix, juce::dontSendNotification);
    label.setFont (font);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setJustificationType (juce::Justification::centredLeft);
    // Clicks on the prefix fall through to the row instead of being taken by the label.
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);

    link->setFont (font, false, juce::Justification::centredLeft);
    link->setColour (juce::HyperlinkButton::textColourId, Palette::accent);
    addAndMakeVisible (*link);

    // For a prefix 40 wide and a link 60 wide, the row is 112 wide, the label spans 0 to 44 and
    // the link 44 to 112, so the two gaps add up to rowExtraPx.
    const auto pw = textWidth (font, prefix), lw = textWidth (font, linkText);
    setSize (pw + lw + rowExtraPx, rowHeightPx);
    label.setBounds (0, 0, pw + labelGapPx, rowHeightPx);
    link->setBounds (pw + labelGapPx, 0, lw + linkGapPx, rowHeightPx);
}

void showAboutBox (OnlineServices& services, const juce::String& buildStamp, juce::Component& editor, DialogKeeper& dialogs)
{
    const auto siteRoot = services.getSiteRoot();
    auto window = std::make_unique<AnswerableAlertWindow> (
        aboutTitle (services.getProductName()),
        aboutMessage (services.getProductName(), services.getVersion(), buildStamp),
        &editor);

    auto siteRow = std::make_unique<AboutLinkRow> ("Visit ", juce::URL (siteRoot).getDomain(), siteRoot);
    auto termsRow = std::make_unique<AboutLinkRow> ("Read ", "Terms and Conditions", siteRoot + "/terms");
    // The window gets only raw pointers to the rows; their ownership moves below, in parts, to the
    // ModalDialog together with the window.
    window->addCustomComponent (siteRow.get());
    window->addCustomComponent (termsRow.get());
    window->addAnswerButton ("Send Feedback", aboutResults::sendFeedback);
    window->addAnswerButton ("OK", aboutResults::ok, juce::KeyPress (juce::KeyPress::returnKey));

    std::vector<std::unique_ptr<juce::Component>> parts;
    parts.push_back (std::move (siteRow));
    parts.push_back (std::move (termsRow));

    // Captured by value, so the callback does not refer to this function's locals after it
    // returns.
    const auto feedbackPage = siteRoot + "/#feedback";
    dialogs.show (std::make_shared<ModalDialog> (editor, std::move (window), std::move (parts),
                                                 [feedbackPage] (int result)
                                                 {
                                                     if (result == aboutResults::sendFeedback)
                                                         openWebLink (feedbackPage);
                                                 }));
}

} // namespace vantorel
