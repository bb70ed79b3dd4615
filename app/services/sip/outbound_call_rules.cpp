/*
 * Turns a dialled number and the user's account data into what an INVITE carries, without touching
 * the network or any shared call state. The dialled text is cleaned in different ways for
 * dialling, for comparison and for the request URI. Composing an invite first checks the target,
 * then chooses the caller's number, and from that builds the display name, URIs and headers. A
 * failure is returned inside the result, whose other fields may then be only partly filled.
 */
#include "services/sip/outbound_call_rules.h"

#include "models/contact_phone_utils.h"
#include "services/sip/sip_lane_settings.h"

#include <QRegularExpression>

namespace tolvane {
namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

QString prepareOutboundNumber(const QString& number) {
  if (!number.contains(QLatin1Char('*')) && !number.contains(QLatin1Char('#')))
    return ContactPhoneUtils::prepareDialNumber(number);
  // For example, "*72 (555) 010-0199" becomes "*725550100199".
  QString out;
  for (const QChar c : number)
    if (isAsciiDigit(c) || c == QLatin1Char('+') || c == QLatin1Char('*') || c == QLatin1Char('#'))
      out += c;
  return out;
}

QString reducedNumber(const QString& number) {
  QString out;
  for (const QChar c : number)
    if (isAsciiDigit(c) || c == QLatin1Char('+')) out += c;
  return out;
}

QString sipTargetUser(const QString& number) {
  QString out;
  for (const QChar c : number) {
    // A bare "#" is not allowed in the user part of a SIP URI, so "*21#" becomes "*21%23". The "+"
    // is dropped here.
    if (c == QLatin1Char('#'))
      out += QStringLiteral("%23");
    else if (isAsciiDigit(c) || c == QLatin1Char('*'))
      out += c;
  }
  return out;
}

bool isEmergencyNumber(const QString& number) {
  const QString reduced = reducedNumber(number);
  return reduced == QStringLiteral("911") || reduced == QStringLiteral("933");
}

std::optional<QString> resolveOutboundDid(const UserModel& user, const std::optional<DidModel>& line) {
  QList<QString> candidates;
  if (line) candidates << line->number;
  for (const DidModel& did : user.dids) candidates << did.number;
  for (const CallQueuesModel& queue : user.callQueues)
    for (const DidModel& did : queue.dids) candidates << did.number;
  if (user.organization)
    for (const DidModel& did : user.organization->organizationDids) candidates << did.number;
  // A candidate without digits or "+" is passed over, so a chosen line with a blank number falls
  // back to the user's own DIDs.
  for (const QString& candidate : candidates)
    if (const QString reduced = reducedNumber(candidate); !reduced.isEmpty()) return reduced;
  return std::nullopt;
}

bool isWrongNumberDialError(const QString& text) {
  // The word boundaries keep a code from matching inside a longer number: "SIP 404" matches,
  // "14045550100" does not.
  static const QRegularExpression codes(QStringLiteral("\\b(404|410|484|485|500|604)\\b"));
  const QString lower = text.toLower();
  for (const char* phrase : {"not found", "unallocated", "does not exist", "invalid number", "no route"})
    if (lower.contains(QLatin1String(phrase))) return true;
  return codes.match(lower).hasMatch();
}

OutboundInvite composeOutboundInvite(const UserModel& user, const QString& preparedNumber,
                                     const std::optional<DidModel>& line, const QString& voiceHost) {
  OutboundInvite invite;
  const QString target = sipTargetUser(preparedNumber);
  if (target.isEmpty()) {
    invite.failure = QStringLiteral("Please enter a valid phone number");
    return invite;
  }
  const bool internal = ContactPhoneUtils::isInternalExtension(reducedNumber(preparedNumber));
  // An internal call never presents a fax line; an external one keeps it.
  std::optional<DidModel> effectiveLine = line;
  if (internal && line && user.organization) {
    for (const DidModel& fax : user.organization->faxDids)
      if (fax.id == line->id) effectiveLine.reset();
  }
  const std::optional<QString> resolved = resolveOutboundDid(user, effectiveLine);
  // An internal call can do without a DID and presents the extension instead; an external one is
  // left with an empty identity, which is refused below.
  invite.identity = resolved ? *resolved : (internal ? reducedNumber(user.extensionRoute) : QString());
  if (!internal)
    invite.displayName = invite.identity;
  else if (isEmergencyNumber(preparedNumber) && resolved)
    invite.displayName = *resolved;
  else
    invite.displayName = user.extensionRoute;
  const QString authUser =
      sipAuthUsername(user.organization ? user.organization->code : QString(), user.extensionRoute);
  invite.fromUri = QStringLiteral("sip:%1@%2").arg(authUser.isEmpty() ? invite.identity : authUser, voiceHost);
  if (invite.identity.isEmpty()) {
    invite.failure = internal ? QStringLiteral("Missing extension identity")
                              : QStringLiteral("Please select a valid DID before calling");
    return invite;
  }
  invite.requestUri = QStringLiteral("sip:%1@%2").arg(target, voiceHost);
  invite.headers << QStringLiteral("P-Asserted-Identity: <sip:%1@%2>").arg(invite.identity, voiceHost);
  if (resolved) invite.headers << QStringLiteral("X-Outbound-DID: ") + invite.identity;
  return invite;
}

}  // namespace tolvane
