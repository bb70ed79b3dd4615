#pragma once

// Puts the contact's sidebar (media, links and notes) beside a contact's page and keeps it on the page's
// contact and conversation.

namespace tolvane {

class ContactDetailsScreen;

void attachContactSidebar(ContactDetailsScreen& screen);

}  // namespace tolvane
