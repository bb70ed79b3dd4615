#pragma once

// The one-line texts of a fax for lists, alerts and activity rows.

#include "models/fax_message_model.h"

namespace tolvane {

// "Received fax · 2 pages", "Sent fax", "Fax failed", or "Fax · " and the fax's status label.
QString faxListPreview(const FaxMessage& message);

// The contact's name, else its number, else "New fax".
QString faxIncomingTitle(const FaxMessage& message);

}  // namespace tolvane
