#pragma once

// Puts the contact's sidebar (media, links and notes) on a contact's page, beside the feed or in its end drawer,
// and keeps it on the page's contact and conversation.

namespace tolvane {

class ContactDetailsScreen;

void attachContactSidebar(ContactDetailsScreen& screen);

}  // namespace tolvane
