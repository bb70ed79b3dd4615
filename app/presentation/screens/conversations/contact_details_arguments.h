#pragma once

// How a contact's page is opened: the route's arguments, and the opening itself (in the shell's pane or as a
// page), shared by the screens that open it and the page below the dialer.

#include "models/contact_model.h"

#include <QVariant>

#include <optional>

namespace tolvane {

struct ContactDetailsArguments {
  std::optional<ContactModel> contact;
  bool focusComposer = false;
  // The route map: "contact" (the whole record as JSON text), "focusComposer"; a map naming only
  // "contactId", "name" and "phoneNumber" is read too.
  static ContactDetailsArguments fromRoute(const QVariant& arguments);
  QVariant toRoute() const;
};

// Opens the contact's page over the shell; a contact page already on top makes way for it.
void openContactDetails(const ContactModel& contact, bool focusComposer);

}  // namespace tolvane
