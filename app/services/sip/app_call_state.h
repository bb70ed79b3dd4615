#pragma once

// The current call as every call screen reads it: an immutable record that the telephony engine replaces
// whole (a new record or `copyWith`), never edits in place. Records compare by value, so publishing an equal
// one through an observable notifies nobody.

#include "services/sip/call_enums.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tolvane {

// A field that `copyWith` can also clear: unset keeps the old value, an empty inner value clears it.
template <typename T>
using Clearable = std::optional<std::optional<T>>;

// The value that tells `copyWith` to clear a field: `.remoteName = cleared<QString>()`.
template <typename T>
Clearable<T> cleared() {
  return std::optional<T>{};
}

struct AppCallStateChanges;

struct AppCallState {
  CallStatus status = CallStatus::Idle;
  std::optional<CallDirection> direction;
  std::optional<QString> remoteNumber;
  std::optional<QString> remoteName;
  qint64 durationSeconds = 0;
  bool isMuted = false;
  bool isOnHold = false;
  bool isReconnecting = false;
  std::optional<QString> errorMessage;
  CallEndReason endReason = CallEndReason::None;
  TransferType transferType = TransferType::None;
  TransferStatus transferStatus = TransferStatus::Idle;
  std::optional<QString> transferTarget;
  std::optional<QString> conferencePrimaryRemoteNumber;
  std::optional<QString> conferencePrimaryRemoteName;
  std::optional<QString> conferenceSecondaryRemoteNumber;
  std::optional<QString> conferenceSecondaryRemoteName;
  // A conference merge sent its REFERs and waits for the second outcome before the bridge counts as made.
  bool awaitingPbxConferenceDualRefer = false;
  // The conference room's administrator leg is being joined: the referred leg ending is not the call ending.
  bool pendingPbxConferenceAdminJoin = false;

  bool operator==(const AppCallState&) const = default;

  AppCallState copyWith(const AppCallStateChanges& changes) const;

  bool isActive() const { return status == CallStatus::Established; }
  bool isIncoming() const { return direction == CallDirection::Incoming; }
  bool isOutgoing() const { return direction == CallDirection::Outgoing; }
  bool isInConference() const {
    return transferType == TransferType::Conference && transferStatus == TransferStatus::Completed &&
           status == CallStatus::Established;
  }

  static AppCallState idle() { return {}; }
  static AppCallState ended() { return {.status = CallStatus::Ended}; }
  static AppCallState failed() { return {.status = CallStatus::Failed}; }
};

// What `copyWith` changes. Status, counters, flags and the enumerations can only be replaced; the texts and
// the direction can also be cleared.
struct AppCallStateChanges {
  std::optional<CallStatus> status;
  Clearable<CallDirection> direction;
  Clearable<QString> remoteNumber;
  Clearable<QString> remoteName;
  std::optional<qint64> durationSeconds;
  std::optional<bool> isMuted;
  std::optional<bool> isOnHold;
  std::optional<bool> isReconnecting;
  Clearable<QString> errorMessage;
  std::optional<CallEndReason> endReason;
  std::optional<TransferType> transferType;
  std::optional<TransferStatus> transferStatus;
  Clearable<QString> transferTarget;
  Clearable<QString> conferencePrimaryRemoteNumber;
  Clearable<QString> conferencePrimaryRemoteName;
  Clearable<QString> conferenceSecondaryRemoteNumber;
  Clearable<QString> conferenceSecondaryRemoteName;
  std::optional<bool> awaitingPbxConferenceDualRefer;
  std::optional<bool> pendingPbxConferenceAdminJoin;
};

size_t qHash(const AppCallState& state, size_t seed = 0);

// The state with `changes` and without any transfer or conference (type none, status idle, no target, no
// conference parties, both conference flags false).
AppCallState withTransferReset(const AppCallState& state, AppCallStateChanges changes = {});

// The outcome of a call action; a failure carries the sentence the screens show.
struct CallResult {
  bool success = true;
  std::optional<QString> failedToInitiateMessage;

  static CallResult ok() { return {}; }
  static CallResult failure(QString message) { return {false, std::move(message)}; }
  bool operator==(const CallResult&) const = default;
};

}  // namespace tolvane
