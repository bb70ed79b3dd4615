#pragma once

// The pure rules of an outgoing call: how a dialled number becomes the request URI's user, which of the
// account's numbers a call presents, how the INVITE names the caller, and which failures mean a wrong number.

#include "models/did_model.h"
#include "models/user_model.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

// The dialled number as the call uses it: a feature code (one with "*" or "#") keeps exactly its digits, "+",
// "*" and "#"; anything else is prepared as every dialled number is (an extension as bare digits, other
// numbers in "+" form).
QString prepareOutboundNumber(const QString& number);
// Every character but digits and "+" removed.
QString reducedNumber(const QString& number);
// The request URI's user: digits, "*" and "#" kept ("#" escaped as "%23"), everything else removed, so a
// star code reaches the PBX as dialled.
QString sipTargetUser(const QString& number);
// "911" and "933" by their reduced form.
bool isEmergencyNumber(const QString& number);
// The first non-empty reduced number of: the chosen line, the user's own DIDs, the DIDs of the user's call
// queues, the organisation's DIDs.
std::optional<QString> resolveOutboundDid(const UserModel& user, const std::optional<DidModel>& line);
// An error text that means the number does not exist or cannot be routed.
bool isWrongNumberDialError(const QString& text);

// What the INVITE of an outgoing call carries, or the sentence why it cannot be placed.
struct OutboundInvite {
  QString requestUri;
  QString fromUri;
  QString displayName;
  QString identity;
  QStringList headers;
  std::optional<QString> failure;
};
OutboundInvite composeOutboundInvite(const UserModel& user, const QString& preparedNumber,
                                     const std::optional<DidModel>& line, const QString& voiceHost);

}  // namespace tolvane
