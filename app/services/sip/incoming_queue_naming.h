#pragma once

// Which call queue a ringing call came through, from what its INVITE carries and the account's queues.
// Digits are only ever looked for in the INVITE's headers: the SDP body's session ids, ports and ICE
// priorities are long digit runs that would otherwise name any queue. None of these fails.

#include "models/call_queues_model.h"
#include "services/sip/sip_call_view.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

// The receiving account as the naming needs it.
struct QueueAccount {
  QList<CallQueuesModel> queues;
  // The account's own SIP user parts: its extension route, and the organisation code followed by it.
  QStringList ownIdentities;

  static QStringList identityUserParts(const QString& extensionRoute, const QString& organizationCode);
  // The account's session, else the active account, else the signed-in user; no queues when none is found.
  static QueueAccount forAccount(std::optional<qint64> accountUserId);
};

// The SIP user of a header value: a sip:/sips: user, else a short plain token, else its digits and "+".
std::optional<QString> sipUserFromHeaderValue(const QString& value);
// Usable as a display name and not a phone number.
std::optional<QString> usableQueueDisplayName(const std::optional<QString>& text);
// "Support - +1 512 555 0100" names the queue Support. A trailing number unlike the caller's is only logged.
std::optional<QString> queueNameFromFromDisplayName(const std::optional<QString>& text,
                                                    const std::optional<QString>& callerNumber = std::nullopt,
                                                    bool ignorePhoneLikeCompound = false);
// The From texts of the call, best first, without repeats; `extra` first when given.
QStringList fromDisplayCandidates(const SipCallView& call, const std::optional<QString>& extra = std::nullopt);
std::optional<QString> queueNameFromSipFrom(const SipCallView& call,
                                            const std::optional<QString>& callerNumber = std::nullopt);
// The first usable queue one of whose DIDs the INVITE names (as a URI user, or within one run of digits).
std::optional<QString> queueNameMatchingInvite(const QList<CallQueuesModel>& queues, const SipCallView& call);

struct InviteQueueHint {
  QStringList calledNumbers;
  std::optional<QString> queueName;
};
InviteQueueHint queueHintFromSipInvite(const SipCallView& call, const QueueAccount& account);

// The queue a ringing call came through: the hint's text, its queue id, then the INVITE.
std::optional<QString> resolveIncomingQueueName(const QueueAccount& account, const std::optional<QString>& calledDid,
                                                const std::optional<QString>& queueText,
                                                std::optional<qint64> queueId, const SipCallView* call);

// The From display worth keeping and the queue it names, for a ringing call.
struct FromQueue {
  std::optional<QString> fromDisplay;
  std::optional<QString> queueName;
};
FromQueue queueFromSipInvite(const std::optional<QString>& callerNumber, const std::optional<QString>& sipName,
                             const SipCallView& call);

}  // namespace tolvane
