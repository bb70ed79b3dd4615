#pragma once

// What the user sees when the saved sign-ins could not be read from the system keyring at start-up (locked
// and the unlock prompt refused or left to time out, or no keyring service at all): a warning toast that
// stays, since otherwise the accounts simply look signed in yet nothing works, and that goes once the
// secrets are read after all.

#include <QString>

namespace tolvane {

class AccountSessionService;

// The tag the notice's toast carries.
inline const QString kKeyringNoticeTag = QStringLiteral("keyring-unread");

// Shows and hides the notice as `sessions` reports its secrets unread, for the service's whole life.
void followKeyringState(AccountSessionService& sessions);

}  // namespace tolvane
