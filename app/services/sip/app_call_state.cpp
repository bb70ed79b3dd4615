/*
 * Derives new call records from old ones and hashes them. A change set passes through copyWith,
 * where one apply per field decides between keeping, replacing and clearing. withTransferReset
 * first forces the transfer and conference fields of that set to their idle values, then takes the
 * same path. The record handed in is left as it was.
 */
#include "services/sip/app_call_state.h"

#include <type_traits>

namespace tolvane {
namespace {

template <typename T>
void apply(T& field, const std::optional<T>& change) {
  if (change) field = *change;
}

// Overload resolution prefers this more specialised form for optional fields. The outer optional
// says whether to touch the field and the inner one is the new value, so cleared<QString>() is a
// set outer with an empty inner and empties the field.
template <typename T>
void apply(std::optional<T>& field, const Clearable<T>& change) {
  if (change) field = *change;
}

template <typename T>
size_t hashOf(const T& value) {
  if constexpr (std::is_enum_v<T>) return ::qHash(static_cast<int>(value));
  else return ::qHash(value);
}

template <typename T>
size_t hashOf(const std::optional<T>& value) {
  // An empty optional must not be dereferenced, so absence gets a fixed hash of its own.
  return value ? hashOf(*value) : 0x9e3779b9u;
}

}  // namespace

// A field added to the record needs a line here as well, or changes to it are silently dropped.
AppCallState AppCallState::copyWith(const AppCallStateChanges& c) const {
  AppCallState next = *this;
  apply(next.status, c.status);
  apply(next.direction, c.direction);
  apply(next.remoteNumber, c.remoteNumber);
  apply(next.remoteName, c.remoteName);
  apply(next.durationSeconds, c.durationSeconds);
  apply(next.isMuted, c.isMuted);
  apply(next.isOnHold, c.isOnHold);
  apply(next.isReconnecting, c.isReconnecting);
  apply(next.errorMessage, c.errorMessage);
  apply(next.endReason, c.endReason);
  apply(next.transferType, c.transferType);
  apply(next.transferStatus, c.transferStatus);
  apply(next.transferTarget, c.transferTarget);
  apply(next.conferencePrimaryRemoteNumber, c.conferencePrimaryRemoteNumber);
  apply(next.conferencePrimaryRemoteName, c.conferencePrimaryRemoteName);
  apply(next.conferenceSecondaryRemoteNumber, c.conferenceSecondaryRemoteNumber);
  apply(next.conferenceSecondaryRemoteName, c.conferenceSecondaryRemoteName);
  apply(next.awaitingPbxConferenceDualRefer, c.awaitingPbxConferenceDualRefer);
  apply(next.pendingPbxConferenceAdminJoin, c.pendingPbxConferenceAdminJoin);
  return next;
}

// Takes in the same fields as the defaulted comparison, so records that compare equal also hash
// alike.
size_t qHash(const AppCallState& s, size_t seed) {
  return qHashMulti(seed, hashOf(s.status), hashOf(s.direction), hashOf(s.remoteNumber), hashOf(s.remoteName),
                    s.durationSeconds, s.isMuted, s.isOnHold, s.isReconnecting, hashOf(s.errorMessage),
                    hashOf(s.endReason), hashOf(s.transferType), hashOf(s.transferStatus), hashOf(s.transferTarget),
                    hashOf(s.conferencePrimaryRemoteNumber), hashOf(s.conferencePrimaryRemoteName),
                    hashOf(s.conferenceSecondaryRemoteNumber), hashOf(s.conferenceSecondaryRemoteName),
                    s.awaitingPbxConferenceDualRefer, s.pendingPbxConferenceAdminJoin);
}

namespace {

// Every field is set explicitly, because one left unset would mean keeping the old value.
AppCallStateChanges transferReset() {
  return {.transferType = TransferType::None,
          .transferStatus = TransferStatus::Idle,
          .transferTarget = cleared<QString>(),
          .conferencePrimaryRemoteNumber = cleared<QString>(),
          .conferencePrimaryRemoteName = cleared<QString>(),
          .conferenceSecondaryRemoteNumber = cleared<QString>(),
          .conferenceSecondaryRemoteName = cleared<QString>(),
          .awaitingPbxConferenceDualRefer = false,
          .pendingPbxConferenceAdminJoin = false};
}

}  // namespace

// The reset wins over the caller: with status Ended and transferTarget "200" in changes, the
// result has status Ended and no target.
AppCallState withTransferReset(const AppCallState& state, AppCallStateChanges changes) {
  const AppCallStateChanges reset = transferReset();
  changes.transferType = reset.transferType;
  changes.transferStatus = reset.transferStatus;
  changes.transferTarget = reset.transferTarget;
  changes.conferencePrimaryRemoteNumber = reset.conferencePrimaryRemoteNumber;
  changes.conferencePrimaryRemoteName = reset.conferencePrimaryRemoteName;
  changes.conferenceSecondaryRemoteNumber = reset.conferenceSecondaryRemoteNumber;
  changes.conferenceSecondaryRemoteName = reset.conferenceSecondaryRemoteName;
  changes.awaitingPbxConferenceDualRefer = reset.awaitingPbxConferenceDualRefer;
  changes.pendingPbxConferenceAdminJoin = reset.pendingPbxConferenceAdminJoin;
  return state.copyWith(changes);
}

}  // namespace tolvane
