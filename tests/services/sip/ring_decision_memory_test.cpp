// The memory of decided rings on the virtual clock: which later ring counts as the one the user declined, how
// long that holds, and which late announcement belongs to a ring that SIP ended.
#include "core/clock.h"
#include "models/notification_data.h"
#include "services/sip/incoming_call_record.h"
#include "services/sip/ring_decision_memory.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

const QString kCaller = QStringLiteral("+15550100");
const QString kOtherCaller = QStringLiteral("+15550199");

// The memory reads the ring's call id, caller and account from the record it is built on. ring()
// fills that record, after which a decision on the memory applies to whatever the record then
// holds.
class RingDecisionMemoryTest : public ::testing::Test {
 protected:
  void ring(std::optional<QString> callId, const QString& number, std::optional<qint64> account = 7) {
    record.nameIncomingCall(std::move(callId));
    record.incomingCallerNumber.set(number);
    record.incomingAccountUserId.set(account);
    record.hasIncomingCall.set(true);
  }
  // Without an account the field is left unset, which is different from naming another account.
  static NotificationData push(std::optional<qint64> account, const QString& number) {
    NotificationData data;
    if (account) data.accountUserId = PayloadNumber::of(*account);
    data.callerNum = number;
    return data;
  }

  // Declared first, so virtual time is in place before the record and the memory exist and is
  // removed after them.
  ScopedVirtualClock clock;
  IncomingCallRecord record;
  // Holds on to the record, so it has to be declared after it.
  RingDecisionMemory memory{record};
};

TEST_F(RingDecisionMemoryTest, ADeclineNamesItsRingByCallIdElseByCallerForEightSeconds) {
  struct Case {
    const char* name;
    qint64 laterMs;
    std::optional<QString> callId;
    QString caller;
    bool same;
  };
  // A call id, when given, decides alone: c-1 matches even with another caller, and c-2 does not
  // match even with the same one. The caller is compared when no id is given. The window includes
  // its last millisecond: 8000 still matches, 8001 does not.
  const Case cases[] = {
      {"the same call id", 0, QStringLiteral("c-1"), kOtherCaller, true},
      {"another call id of the same caller is a new call", 0, QStringLiteral("c-2"), kCaller, false},
      {"no call id, the same caller", 0, std::nullopt, kCaller, true},
      {"no call id, another caller", 0, std::nullopt, kOtherCaller, false},
      {"the same call id 8 s later", 8000, QStringLiteral("c-1"), kCaller, true},
      {"the same call id past 8 s", 8001, QStringLiteral("c-1"), kCaller, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new memory per row keeps an earlier decline from answering for this one; the shared record
    // is simply overwritten by ring().
    RingDecisionMemory fresh{record};
    ring(QStringLiteral("c-1"), kCaller);
    fresh.markDeclined(true);
    clock->advance(c.laterMs);
    EXPECT_EQ(fresh.isSameDeclinedRing(c.callId, c.caller), c.same);
  }
}

// markDeclined(true) says the INVITE had not come yet, and that grants one refusal. Using it also
// forgets the decline itself, so the same ring no longer counts as declined.
TEST_F(RingDecisionMemoryTest, OnlyARingDeclinedBeforeItsInviteTurnsOneLateInviteAway) {
  ring(QStringLiteral("c-1"), kCaller);
  memory.markDeclined(true);
  EXPECT_TRUE(memory.consumeDeclinedBeforeInvite(std::nullopt, kCaller)) << "the ring's own id stands in for a missing one";
  EXPECT_FALSE(memory.consumeDeclinedBeforeInvite(QStringLiteral("c-1"), kCaller)) << "the decline is used up";
  EXPECT_FALSE(memory.isSameDeclinedRing(QStringLiteral("c-1"), kCaller));

  // A declined SIP call had its INVITE: the caller's next INVITE is a new call, though the ring stays declined.
  memory.markDeclined(false);
  // After markDeclined(false) there is nothing to consume, and the refused attempt must leave the
  // decline standing, as the next check shows.
  EXPECT_FALSE(memory.consumeDeclinedBeforeInvite(QStringLiteral("c-1"), kCaller));
  EXPECT_TRUE(memory.isSameDeclinedRing(QStringLiteral("c-1"), kCaller));
}

// forgetStaleDecision is given the ring that is now arriving. If it is the declined one, the
// decline and the queued action stay; if it is another, both are dropped together, since a PICKUP
// meant for c-1 would otherwise answer c-2.
TEST_F(RingDecisionMemoryTest, ANewRingForgetsAnotherRingsDeclineAndItsQueuedAnswer) {
  ring(QStringLiteral("c-1"), kCaller);
  memory.markDeclined(true);
  record.pendingIncomingNotificationAction.set(QStringLiteral("PICKUP"));
  memory.forgetStaleDecision(QStringLiteral("c-1"), kCaller);
  EXPECT_TRUE(memory.isSameDeclinedRing(QStringLiteral("c-1"), kCaller)) << "the declined ring itself is kept out";
  EXPECT_EQ(record.pendingIncomingNotificationAction.value(), QStringLiteral("PICKUP"));

  memory.forgetStaleDecision(QStringLiteral("c-2"), kOtherCaller);
  EXPECT_FALSE(memory.isSameDeclinedRing(QStringLiteral("c-1"), kCaller));
  EXPECT_EQ(record.pendingIncomingNotificationAction.value(), std::nullopt) << "the answer was for another ring";
}

// The push carries no call id here, so account and caller have to identify the ring. A missing
// account matches any, a different one does not. This window is longer than the eight seconds of a
// decline, and 10001 ms lies just past it.
TEST_F(RingDecisionMemoryTest, ALatePushOfARingSipEndedIsKnownByAccountAndCallerForTenSeconds) {
  ring(QStringLiteral("c-1"), kCaller, 7);
  memory.rememberSipEndedRing();
  EXPECT_TRUE(memory.isLatePushForSipEndedRing(push(7, kCaller)));
  EXPECT_TRUE(memory.isLatePushForSipEndedRing(push(std::nullopt, kCaller))) << "a push without an account";
  EXPECT_FALSE(memory.isLatePushForSipEndedRing(push(8, kCaller))) << "the caller rings another account";
  EXPECT_FALSE(memory.isLatePushForSipEndedRing(push(7, kOtherCaller)));
  clock->advance(10001);
  EXPECT_FALSE(memory.isLatePushForSipEndedRing(push(7, kCaller)));

  // Nothing rang: nothing to remember.
  RingDecisionMemory quiet{record};
  // Clearing takes away the ringing flag. The caller's number is then put back to show that a
  // number alone, without a ring, is not remembered.
  record.clear();
  record.incomingCallerNumber.set(kCaller);
  quiet.rememberSipEndedRing();
  EXPECT_FALSE(quiet.isLatePushForSipEndedRing(push(7, kCaller)));
}

}  // namespace
}  // namespace tolvane
