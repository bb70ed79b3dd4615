/*
 * Checks which caller-id lines a user can call from and which one is selected. The first test
 * feeds plain user records to the functions that list the lines and pick a default. The fixture
 * tests then change the observed user under a live controller and read the selected line and the
 * activity list after each change. Because the controller follows that one observable, replacing
 * its value stands for a refresh, a switch of user or a sign-out.
 */
#include "presentation/screens/dialer/caller_id_lines.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "records/did_line.h"
#include "scripted_activity_source.h"
#include "scripted_dialer_engine.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Keeps order and duplicates, so comparing the ids checks both.
QList<qint64> idsOf(const QList<DidModel>& lines) {
  QList<qint64> ids;
  for (const DidModel& did : lines) ids << did.id;
  return ids;
}

// The organisation is always present, even with empty lists, whereas a call queue is added only
// when it has lines.
UserModel userWith(qint64 id, QList<DidModel> own, QList<DidModel> queue, QList<DidModel> organisation,
                   QList<DidModel> fax = {}) {
  UserModel user;
  user.id = id;
  user.dids = std::move(own);
  if (!queue.isEmpty()) user.callQueues = {CallQueuesModel{.id = 1, .dids = std::move(queue)}};
  user.organization = OrganizationModel{};
  user.organization->organizationDids = std::move(organisation);
  user.organization->faxDids = std::move(fax);
  return user;
}

TEST(CallerIdLines, OwnThenQueueThenOrganisationThenFaxLinesDuplicatesKept) {
  const UserModel user = userWith(1, {line(10, "+12125550100")}, {line(10, "+12125550100"), line(11, "+1")},
                                  {line(20, "+2")}, {line(0, "+fax0"), line(30, "+fax")});
  EXPECT_EQ(idsOf(callerIdLinesOf(user)), (QList<qint64>{10, 10, 11, 20, 30}));
  EXPECT_TRUE(callerIdLinesOf(std::nullopt).isEmpty());

  struct Case {
    UserModel user;
    std::optional<qint64> defaultLine;
  };
  const QList<Case> defaults{
      {userWith(1, {line(10, "a")}, {line(11, "b")}, {line(20, "c")}), 10},
      {userWith(1, {}, {}, {line(20, "c"), line(21, "d")}), 20},
      {userWith(1, {}, {}, {}, {line(30, "fax")}), 30},
      {userWith(1, {}, {}, {}, {line(0, "fax")}), std::nullopt},
  };
  for (const Case& c : defaults) {
    // With no earlier choice passed in, the first listed line wins: 10 before 11 and 20. A user
    // whose only line is the fax line with id 0 ends up with none.
    const std::optional<DidModel> chosen = chooseCallerIdLine(callerIdLinesOf(c.user), std::nullopt);
    EXPECT_EQ(chosen ? std::optional<qint64>(chosen->id) : std::nullopt, c.defaultLine);
  }
}


// The controller is built from references to engine, user and activity, so those members must stay
// declared before it.
struct DialerLinesFixture : ::testing::Test {
  ScopedVirtualClock clock;
  ScriptedEngine engine;
  UserModel first = userWith(1, {line(10, "a"), line(11, "b")}, {}, {line(20, "c")});
  UserModel second = userWith(2, {line(40, "x")}, {}, {});
  Observable<std::optional<UserModel>> user{first};
  ScriptedActivitySource activity;
  std::unique_ptr<DialerController> dialer = std::make_unique<DialerController>(engine, user, activity);
  QList<qint64> reported;

  DialerLinesFixture() {
    dialer->reportChosenLine = [this](DidModel did) -> QCoro::Task<> {
      reported << did.id;
      co_return;
    };
  }
  // The controller goes before the clock moves, so that refreshes still waiting on the clock no
  // longer find it.
  ~DialerLinesFixture() override {
    dialer.reset();
    clock->advance(60'000);
  }
  // Returns -1 when no line is selected, an id that none of the test lines uses.
  qint64 selectedId() const { return dialer->selectedDid.value() ? dialer->selectedDid.value()->id : -1; }
};

TEST_F(DialerLinesFixture, AChosenLineStaysWithItsUserWhileItExists) {
  EXPECT_EQ(selectedId(), 10);
  QCoro::waitFor(dialer->selectDid(line(11, "b")));
  EXPECT_EQ(selectedId(), 11);
  EXPECT_EQ(reported, QList<qint64>{11});

  UserModel refreshed = first;
  refreshed.name = "renamed";
  user.set(refreshed);
  EXPECT_EQ(selectedId(), 11) << "a refreshed record keeps the chosen line";

  user.set(second);
  EXPECT_EQ(selectedId(), 40);
  user.set(first);
  EXPECT_EQ(selectedId(), 11) << "the choice is remembered per user";

  refreshed.dids = {line(10, "a")};
  user.set(refreshed);
  EXPECT_EQ(selectedId(), 10) << "a line that is gone falls back to the first";

  user.set(std::nullopt);
  EXPECT_EQ(selectedId(), -1);
}

TEST_F(DialerLinesFixture, AnotherUserStartsWithAnEmptyActivityListAndLoadsIt) {
  CdrModel call{.id = 5, .phoneNumber = "+12125550123", .direction = "outbound"};
  activity.next.calls = {call};
  QCoro::waitFor(dialer->recentActivity.load());
  ASSERT_EQ(dialer->recentActivity.items().size(), 1);

  // Holding the new fetch shows that the list empties on the change of user itself, not through
  // the answer that comes later.
  activity.hold = true;
  const int before = activity.fetches;
  user.set(second);
  EXPECT_TRUE(dialer->recentActivity.items().isEmpty()) << "the previous user's rows are dropped at once";
  EXPECT_EQ(activity.fetches, before + 1);
  activity.hold = false;
  Q_EMIT activity.release();
  EXPECT_TRUE(test::waitUntil([&] { return !dialer->recentActivity.isLoading.value(); }));
}

}  // namespace
