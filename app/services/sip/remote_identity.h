#pragma once

// Who is on the other end of a SIP call, from what the call offers: the number from the remote identity's
// user part, and the name from the first place that holds a person's (or a queue's) name rather than a
// number. Names from the network are plain text: nothing here or where they are shown interprets markup.

#include <QString>

#include <optional>

namespace tolvane {

// What a call offers for its remote party. The INVITE fields are set only for a call we received: the INVITE
// of a call we placed names ourselves in its From.
struct RemoteIdentitySources {
  QString identityUser;
  QString identityDisplayName;
  std::optional<QString> inviteFromDisplayName;
  std::optional<QString> inviteFromHeader;
  std::optional<QString> inviteRawText;
};

// The identity's user part reduced to digits and "+" (the empty text for an empty identity).
QString remoteNumberOf(const QString& identityUser);
std::optional<QString> remoteNameOf(const RemoteIdentitySources& sources);
// A name worth showing: usable as a display name and not a phone number.
bool isUsefulFromDisplay(const std::optional<QString>& name);
// The display name of a name-addr: a non-empty quoted name, else the text before "<"; trimmed.
std::optional<QString> sipDisplayNameFromHeaderValue(const QString& value);

}  // namespace tolvane
