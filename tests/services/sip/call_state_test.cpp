// The call record the screens read: copy-with-changes (keep, replace, clear), equality through an
// observable, the derived flags, the results of call actions and the texts of the enumerations.
#include "core/observable.h"
#include "services/sip/app_call_state.h"
#include "models/agent_state.h"
#include "services/sip/call_enums.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Shared starting record for the copy tests. The direction and the old error text are filled in so
// that clearing them makes a visible difference; fields not named here keep their defaults.
const AppCallState kRinging{.status = CallStatus::Ringing,
                            .direction = CallDirection::Incoming,
                            .remoteNumber = QStringLiteral("+15550100"),
                            .remoteName = QStringLiteral("Dana"),
                            .errorMessage = QStringLiteral("old")};

// An observable compares before it publishes: setting an equal record returns false and emits
// nothing, so a copy with no changes costs its listeners nothing.
TEST(AppCallState, CopyWithNothingIsEqualAndPublishesNothing) {
  Observable<AppCallState> held(kRinging);
  int notified = 0;
  // A connection to a lambda without a context object runs directly in the emitting thread, so the
  // count is up to date as soon as set() returns and no event loop is needed.
  QObject::connect(&held, &ObservableBase::changed, [&] { ++notified; });
  EXPECT_EQ(kRinging.copyWith({}), kRinging);
  EXPECT_FALSE(held.set(kRinging.copyWith({})));
  EXPECT_TRUE(held.set(kRinging.copyWith({.durationSeconds = 1})));
  // Two calls to set() but one notification: the equal copy added none, the changed duration added
  // one.
  EXPECT_EQ(notified, 1);
}

TEST(AppCallState, CopyWithKeepsReplacesOrClears) {
  // An unset status keeps the old one; an explicit clear empties a text or the direction.
  const AppCallState kept = kRinging.copyWith({.status = std::nullopt, .remoteName = QStringLiteral("Eli")});
  EXPECT_EQ(kept.status, CallStatus::Ringing);
  EXPECT_EQ(kept.remoteName, QStringLiteral("Eli"));
  EXPECT_EQ(kept.remoteNumber, kRinging.remoteNumber);

  // The qualifier is needed: the variable being declared is already in scope in its own
  // initializer and hides the function of the same name.
  const AppCallState cleared = kRinging.copyWith({.direction = tolvane::cleared<CallDirection>(),
                                                  .errorMessage = tolvane::cleared<QString>()});
  EXPECT_FALSE(cleared.direction);
  // Without a direction both flags are false, so neither can be used as the negation of the other.
  EXPECT_FALSE(cleared.isIncoming());
  EXPECT_FALSE(cleared.isOutgoing());
  EXPECT_FALSE(cleared.errorMessage);
  EXPECT_EQ(cleared.remoteName, kRinging.remoteName);
  EXPECT_NE(cleared, kRinging);
  // Equal records must hash equally, as the next line checks. Different hashes for different
  // records are no general guarantee; this holds for these two values.
  EXPECT_NE(qHash(cleared), qHash(kRinging));
  EXPECT_EQ(qHash(kRinging.copyWith({})), qHash(kRinging));
}

// Starts from a record that meets all three conditions, then breaks one at a time, so each failure
// points at a single condition.
TEST(AppCallState, ConferenceNeedsAllThree) {
  const AppCallState merged{.status = CallStatus::Established,
                            .transferType = TransferType::Conference,
                            .transferStatus = TransferStatus::Completed};
  EXPECT_TRUE(merged.isInConference());
  EXPECT_TRUE(merged.isActive());
  EXPECT_FALSE(merged.copyWith({.status = CallStatus::Ringing}).isInConference());
  EXPECT_FALSE(merged.copyWith({.transferStatus = TransferStatus::Transferring}).isInConference());
  EXPECT_FALSE(merged.copyWith({.transferType = TransferType::Attended}).isInConference());
}

TEST(AppCallState, ConstantRecordsDifferOnlyInStatus) {
  // Resetting the status removes the sole difference from idle; a constant record that also set
  // another compared field would fail here.
  EXPECT_EQ(AppCallState::ended().copyWith({.status = CallStatus::Idle}), AppCallState::idle());
  EXPECT_EQ(AppCallState::failed().copyWith({.status = CallStatus::Idle}), AppCallState::idle());
}

TEST(CallResult, FailureIsNeverSuccessEvenWithoutText) {
  EXPECT_TRUE(CallResult::ok().success);
  const CallResult empty = CallResult::failure(QString());
  EXPECT_FALSE(empty.success);
  // Qt compares a null and an empty QString as equal, so this accepts either; failure is told by
  // the success flag, not by the text.
  EXPECT_EQ(empty.failedToInitiateMessage, QString());
  EXPECT_EQ(CallResult::failure("Not registered with SIP server").failedToInitiateMessage,
            QStringLiteral("Not registered with SIP server"));
}

TEST(CallEnums, TextFormsLabelsAndGroups) {
  EXPECT_EQ(toString(TransferType::Attended), "TransferType.attended");
  EXPECT_EQ(toString(CallEndReason::LocalCancelled), "CallEndReason.localCancelled");
  EXPECT_EQ(toString(RegistrationStatus::Registered), "RegistrationStatus.registered");
  EXPECT_EQ(label(CallStatus::Ringing), "Ringing...");
  // An established call has an empty label, so callers must cope with no text.
  EXPECT_EQ(label(CallStatus::Established), "");
  EXPECT_EQ(label(RegistrationStatus::Failed), "Disconnected");
  EXPECT_EQ(completionLabel(TransferType::Conference), "Merge Calls");
  EXPECT_EQ(completionLabel(TransferType::None), "Complete Transfer");
  EXPECT_EQ(colourGroup(TransferStatus::Transferring), CallColourGroup::Transferring);
  // Groups are compared across two enumerations, which pins that they share a colour group without
  // naming which one.
  EXPECT_EQ(colourGroup(TransferStatus::Consulting), colourGroup(RegistrationStatus::Registered));
  EXPECT_EQ(colourGroup(TransferStatus::Failed), colourGroup(RegistrationStatus::Failed));
  EXPECT_EQ(iconName(TransferAction::Blind), iconName(TransferType::Blind));
  EXPECT_EQ(iconName(TransferAction::Attended), iconName(TransferType::Attended));
  // Conference is the exception: its action and its type have different icons, unlike blind and
  // attended.
  EXPECT_NE(iconName(TransferAction::Conference), iconName(TransferType::Conference));
  for (auto s : {TransferStatus::Initiating, TransferStatus::Consulting, TransferStatus::Transferring})
    EXPECT_TRUE(isInProgress(s));
  for (auto s : {TransferStatus::Idle, TransferStatus::Completed, TransferStatus::Failed}) EXPECT_FALSE(isInProgress(s));
}

TEST(AgentState, FromApiTrimsAndIgnoresCase) {
  // Input is trimmed and lower-cased before matching, so "  DND " is read as "dnd". Missing, empty
  // and unknown text such as "busy" all fall back to Offline.
  const std::vector<std::pair<std::optional<QString>, AgentState>> cases{
      {QStringLiteral("  DND "), AgentState::DoNotDisturb}, {QStringLiteral("Do-Not-Disturb"), AgentState::DoNotDisturb},
      {QStringLiteral("do_not_disturb"), AgentState::DoNotDisturb}, {QStringLiteral("Online"), AgentState::Online},
      {QStringLiteral("away"), AgentState::Away},  {std::nullopt, AgentState::Offline},
      {QString(), AgentState::Offline},              {QStringLiteral("busy"), AgentState::Offline},
      {QStringLiteral("offline"), AgentState::Offline}};
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(agentStateFromApi(text), expected) << text.value_or("<none>").toStdString();
}

}  // namespace
