#pragma once

// What a recent-contact chip shows: a short name, or the end of the number when the name is really a number.

#include "models/contact_model.h"

#include <QString>

namespace tolvane {

QString recentContactChipLabel(const ContactModel& contact);
// The name the chip's initials come from: the trimmed name, else the number as stored.
QString recentContactAvatarName(const ContactModel& contact);

}  // namespace tolvane
