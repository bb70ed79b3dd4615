// The ringing caller's name and the shown far end improve from the caller cache and the contact directory.
#include "call_fixture.h"
#include "models/contact_phone_utils.h"
#include "services/sip/call_contacts.h"
#include "services/sip/incoming_call_caller_cache.h"
#include "services/sip/incoming_caller_enrichment.h"
#include "support/seam_stand_ins.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// A directory that knows what the test tells it, answering a lookup after `lookupMs` of virtual time.
class Directory final : public test::StandInCallContacts {
 public:
  QCoro::Task<std::optional<QString>> resolveDisplayNameAsync(QString number, std::optional<QString> fallback) override {
    if (lookupMs > 0) co_await delay(lookupMs);
    // A copy: QCoro's co_return of another type's lvalue moves out of it, which would empty the directory.
    if (const auto it = names.find(normalizedPhoneDigits(number)); it != names.end())
      co_return std::optional<QString>(it->second);
    if (const auto it = loadedLater.find(normalizedPhoneDigits(number)); it != loadedLater.end())
      co_return std::optional<QString>(it->second);
    co_return fallback;
  }
  std::optional<QString> cachedDisplayName(const QString& number) override {
    const auto it = names.find(normalizedPhoneDigits(number));
    return it == names.end() ? std::nullopt : std::optional<QString>(it->second);
  }
  std::map<QString, QString> names;
  // Known only once the directory has been loaded by a lookup.
  std::map<QString, QString> loadedLater;
  qint64 lookupMs = 0;
};

class CallerNames : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    directory = new Directory();
    Registry::instance().put<CallContacts>(directory, {}, RegistryScope::Process);
    manager->hasIncomingCall.set(true);
    manager->incomingCallerNumber.set(kCaller);
    sip->setUiCallState(AppCallState::idle().copyWith(
        {.status = CallStatus::Ringing, .direction = CallDirection::Incoming, .remoteNumber = kCaller}));
  }
  QCoro::Task<> fromInvite(std::optional<QString> sipName) {
    co_await applyIncomingCallerDisplayNameFromInvite(manager.get(), sip.get(), kCaller, std::move(sipName),
                                                      QStringLiteral("call-1"));
  }
  std::optional<QString> shownName() const { return sip->callState.value().remoteName; }

  const QString kCaller = QStringLiteral("+15550123");
  Directory* directory = nullptr;
};

TEST_F(CallerNames, InviteNameIsCachedAndTheDirectoryImprovesIt) {
  awaitSync(fromInvite(QStringLiteral("Casey")));
  EXPECT_EQ(manager->incomingCallerName.value(), QStringLiteral("Casey"));
  EXPECT_EQ(IncomingCallCallerCache::readDisplayName(kCaller), QStringLiteral("Casey"));

  // A later INVITE that names a queue, not a person, keeps the cached person.
  manager->incomingCallerName.set(std::nullopt);
  awaitSync(fromInvite(QStringLiteral("Support - 5550123")));
  EXPECT_EQ(manager->incomingCallerName.value(), QStringLiteral("Casey"));

  directory->names[normalizedPhoneDigits(kCaller)] = QStringLiteral("Casey Doe");
  awaitSync(fromInvite(QStringLiteral("Casey")));
  EXPECT_EQ(manager->incomingCallerName.value(), QStringLiteral("Casey Doe"));
  EXPECT_EQ(shownName(), QStringLiteral("Casey Doe"));
}

TEST_F(CallerNames, QueueTextOrNoNameLeavesTheNumber) {
  awaitSync(fromInvite(QStringLiteral("Support - 5550123")));
  EXPECT_EQ(manager->incomingCallerName.value(), kCaller);
  EXPECT_EQ(IncomingCallCallerCache::readDisplayName(kCaller), std::nullopt);
}

TEST_F(CallerNames, DirectoryNameIsReappliedOnlyToALiveCallThatIsNoConference) {
  directory->names[normalizedPhoneDigits(kCaller)] = QStringLiteral("Casey Doe");
  reapplyCachedContactNameIfNeeded(*manager, *sip);
  EXPECT_EQ(manager->incomingCallerName.value(), QStringLiteral("Casey Doe"));
  EXPECT_EQ(shownName(), QStringLiteral("Casey Doe"));

  directory->names[normalizedPhoneDigits(kCaller)] = QStringLiteral("C. Doe");
  for (const AppCallState& state :
       {sip->callState.value().copyWith({.status = CallStatus::Ended}),
        sip->callState.value().copyWith({.status = CallStatus::Established,
                                         .transferType = TransferType::Conference,
                                         .pendingPbxConferenceAdminJoin = true})}) {
    sip->setUiCallState(state);
    reapplyCachedContactNameIfNeeded(*manager, *sip);
    EXPECT_EQ(shownName(), QStringLiteral("Casey Doe"));
  }
}

// A call being placed shows the directory's name for the number from its first state; a number the directory
// knows only after loading is named once the lookup the call started has answered. A refused attempt after a
// call leaves none of that call's "Dialing from" heading.
TEST_F(CallerNames, AnOutgoingCallIsNamedFromTheDirectoryAndARefusalClearsTheOldHeading) {
  registered();
  directory->names[normalizedPhoneDigits("+15550100300")] = QStringLiteral("Jordan Park");
  ASSERT_EQ(awaitSync(manager->makeCall("+15550100300", line(2, "+15550100002"))), CallResult::ok());
  EXPECT_EQ(shown().status, CallStatus::Connecting);
  EXPECT_EQ(shownName(), QStringLiteral("Jordan Park"));
  EXPECT_EQ(manager->outboundFromHeading(), "Dialing from +15550100002-(Sales)");

  lane(kA).registrationStatus.set(RegistrationStatus::Failed);
  EXPECT_EQ(awaitSync(manager->makeCall("+15550100301", line(2, "+15550100002"))),
            CallResult::failure("Not registered with SIP server"));
  EXPECT_EQ(manager->outboundFromLine.value(), std::nullopt);
  EXPECT_EQ(manager->outboundFromHeading(), std::nullopt);

  registered();
  sip->setUiCallState(AppCallState::idle());
  directory->loadedLater[normalizedPhoneDigits("+15550100400")] = QStringLiteral("Riley Moss");
  directory->lookupMs = 500;
  ASSERT_EQ(awaitSync(manager->makeCall("+15550100400", line(2, "+15550100002"))), CallResult::ok());
  EXPECT_EQ(shownName(), std::nullopt) << "the number shows until the directory answers";
  clock->advance(500);
  settleEvents();
  EXPECT_EQ(shown().remoteNumber, "+15550100400");
  EXPECT_EQ(shownName(), QStringLiteral("Riley Moss"));
}

TEST_F(CallerNames, ALookupOutlivingTheManagerChangesNothing) {
  directory->names[normalizedPhoneDigits(kCaller)] = QStringLiteral("Casey Doe");
  directory->lookupMs = 2000;
  auto pending = enrichRemoteIdentityFromContacts(manager.get(), sip.get(), kCaller, std::nullopt);
  manager.reset();
  clock->advance(2000);
  settleEvents();
  EXPECT_TRUE(pending.isReady());
  EXPECT_EQ(shownName(), std::nullopt);
}

}  // namespace
