#pragma once

// Late improvements of the ringing call's caller name and of the shown far end: the INVITE's name with the
// caller cache, then the contact directory's name once it is known. They run beside the ringing call and
// read the manager's values again after every wait; a manager that went meanwhile ends them.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

namespace tolvane {

class CallManager;
class SipService;

// The best caller name from the directory, the current name, the caller cache and the INVITE's name; a human
// name is remembered for the number, and the directory is asked next.
QCoro::Task<> applyIncomingCallerDisplayNameFromInvite(QPointer<CallManager> manager, SipService* sip, QString number,
                                                       std::optional<QString> sipName,
                                                       std::optional<QString> incomingCallId);
// The directory's name for the number replaces the ringing caller's and the shown call's name.
QCoro::Task<> enrichRemoteIdentityFromContacts(QPointer<CallManager> manager, SipService* sip, QString number,
                                               std::optional<QString> sipOrSeededName);
// At each change of the shown call: the directory's name for its number, when it already has one.
void reapplyCachedContactNameIfNeeded(CallManager& manager, SipService& sip);

}  // namespace tolvane
