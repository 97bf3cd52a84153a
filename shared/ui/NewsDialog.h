#pragma once

#include "ModalDialog.h"
#include "shared/services/OnlineServices.h"

namespace vantorel
{

/** Shows the pending news item, if the service has one with a title, in a modal dialog
    associated with the editor; returns whether it was shown. Closing the dialog by the user
    (any button or key) accepts the item: it is recorded in the settings file and acknowledged
    to the service. A dialog closed because its editor goes away accepts nothing. */
bool showPendingNews (OnlineServices& services, juce::Component& editor, DialogKeeper& dialogs);

} // namespace vantorel
