#pragma once

// What a tap on an activity row opens. Home's rows reach the contact pages through the dialer's port; the
// dialer's recent-activity rows open through `openActivityItem`.

#include "models/inbox_item_model.h"

#include <optional>

namespace tolvane {

class DialerController;

// The number's saved contact, else an unsaved contact named `name`; nothing for a blank number.
void openContactPage(const QString& name, const QString& number);
// The contact an SMS conversation is held with (no read mark).
void openSmsContact(const SmsModel& conversation);

// A recent-activity row of the dialer: a call or voicemail opens its number's contact, a team chat its room
// and an SMS conversation its contact (both read first), a fax conversation its thread (read first).
void openActivityItem(DialerController& dialer, const InboxItemModel& row);

}  // namespace tolvane
