#include "NewsDialog.h"

#include "NetworkText.h"
#include "NewsBody.h"

namespace vantorel
{

// Opens the pending news only when the service reports an item with a title. The bounded title
// heads the window, and the NewsBody is added as the window's custom component but kept in the
// dialog's parts, so ModalDialog deletes it after the window. The handler ignores the result, so
// any real answer accepts the news id captured at opening.
bool showPendingNews (OnlineServices& services, juce::Component& editor, DialogKeeper& dialogs)
{
    const auto state = services.getServiceState();

    if (! state.newsPending || state.news.title.isEmpty())
        return false;

    const auto newsId = state.news.id;
    auto window = std::make_unique<AnswerableAlertWindow> (
        boundLine (state.news.title, networkTextLimits::titleChars), juce::String(), &editor);
    auto body = std::make_unique<NewsBody> (state.news.body);

    window->addCustomComponent (body.get());
    window->addAnswerButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));

    std::vector<std::unique_ptr<juce::Component>> parts;
    parts.push_back (std::move (body));

    auto* servicesToTell = &services;
    dialogs.show (std::make_shared<ModalDialog> (editor, std::move (window), std::move (parts),
                                                 [servicesToTell, newsId] (int) { servicesToTell->acceptNews (newsId); }));
    return true;
}

} // namespace vantorel
