/*
 * Runs the splash route against fakes and checks which route replaces it: sign-in, the account
 * chooser, the shell, or nothing when another route got there first. Each case fills the fakes,
 * then opens "/" through start() or offAll(), and calls settle() so that pending work runs before
 * the route is read. Time is virtual, so waits are exact to the millisecond.
 */
#include "screen_fixture.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {
class SplashTest : public ScreenFixture {};
}  // namespace

TEST_F(SplashTest, DecidesWhereToGoFromTheStoredSessions) {
  struct Case {
    const char* name;
    QList<AccountSummary> sessions;
    std::optional<qint64> active;
    QString profileFailure;
    // Virtual time the splash must stay up; 0 means the route has to change without the clock
    // moving.
    qint64 waitMs;
    QString expected;
  };
  const QList<Case> cases = {
      {"no session: sign-in after 2 s", {}, std::nullopt, {}, 2000, "/login"},
      {"sessions, none active: chooser",
       {{1, "A", "a@x.io", ""}, {2, "B", "b@x.io", ""}},
       std::nullopt,
       {},
       2000,
       "/choose-account"},
      {"active account: the shell", {{1, "A", "a@x.io", ""}}, 1, {}, 0, "/nav"},
      {"active account, profile fails: sign-in", {{1, "A", "a@x.io", ""}}, 1, "Unable to connect.", 0, "/login"},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    accounts->sessions = c.sessions;
    accounts->active = c.active;
    // Also the expected toast text below, so the empty value stands both for a successful refresh
    // and for no toast.
    accounts->profileFailure = c.profileFailure;
    nav().offAll("/");
    settle();
    if (c.waitMs > 0) {
      // With 2000, the splash must still show at 1999 ms and be gone at 2000.
      clock->advance(c.waitMs - 1);
      settle();
      EXPECT_EQ(currentRoute(), "/");
      clock->advance(1);
      settle();
    }
    EXPECT_EQ(currentRoute(), c.expected);
    // Depth 1 proves the splash was replaced, not covered by the new page.
    EXPECT_EQ(nav().depth(), 1);
    // A failed refresh says why on the page that opens instead of the shell.
    EXPECT_EQ(toastMessage(), c.profileFailure);
    Toast::clear();
  }
  EXPECT_EQ(accounts->sessions.size(), 1);  // a failed refresh keeps the stored session
}

TEST_F(SplashTest, ActiveAccountStartsRegistrationAndHandlesTheLaunchingNotification) {
  accounts->sessions = {{1, "A", "a@x.io", ""}};
  accounts->active = 1;
  start();
  EXPECT_EQ(currentRoute(), "/nav");
  EXPECT_TRUE(neighbours->calls.contains("register none 0"));
  EXPECT_TRUE(neighbours->calls.contains("initialAction"));
}

TEST_F(SplashTest, RingingCallOpensTheShellBeforeTheProfileArrives) {
  accounts->sessions = {{7, "A", "a@x.io", ""}};
  accounts->active = 7;
  // An uncompleted gate holds the profile refresh open, so the shell checked below cannot have
  // waited for it.
  accounts->profileGate = Completion();
  neighbours->ringing = true;
  neighbours->ringingAccount = 7;
  start();
  EXPECT_EQ(currentRoute(), "/nav");
  EXPECT_TRUE(neighbours->calls.contains("register 7 1"));
  accounts->profileGate->complete();
  settle();
  EXPECT_EQ(currentRoute(), "/nav");
}

TEST_F(SplashTest, LeftSplashIsNotNavigatedAgain) {
  accounts->sessions = {{1, "A", "a@x.io", ""}};
  accounts->active = 1;
  accounts->profileGate = Completion();
  start();
  EXPECT_EQ(currentRoute(), "/");
  nav().offAll("/call");  // a notification tap got there first
  accounts->profileGate->complete();
  settle();
  EXPECT_EQ(nav().routeStack(), QStringList{"/call"});
}
