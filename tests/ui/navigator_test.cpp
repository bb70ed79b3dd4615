/*
 * Drives a real Navigator over a QStackedWidget through the free route helpers and checks the
 * resulting paths, the current route and the number of widgets. The fixture defines a plain label
 * page for each route and installs its navigator as the main one, since the helpers take no
 * navigator argument. Further tests cover awaiting a page's result, pages that are replaced or
 * cleared, the lifetime of a page's controller, refused back steps and deferred callbacks. The
 * main navigator and the registry are shared by the process, so both are cleared after each test.
 */
#include "presentation/navigation/navigator.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>

#include "presentation/navigation/motion.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "support/started.h"
#include "support/test_environment.h"

using namespace tolvane;

namespace {

// The count is static and outlives each instance, so a test can tell a new controller from one
// that was kept, but must zero it first.
struct Controller {
  static inline int made = 0;
  Controller() { ++made; }
};

class NavigatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    motion::setEnabled(false);
    // Casting the index to a route relies on the enum values running from 0 to kRouteCount - 1
    // without gaps.
    for (int i = 0; i < kRouteCount; ++i) {
      const QString path = routePath(static_cast<Routes>(i));
      // The path is captured by value because the builder runs after this loop step has ended.
      navigator.define({.path = path, .build = [path](const QVariant&) { return new QLabel(path); }});
    }
    Navigator::setMain(&navigator);
  }
  // Runs while the navigator member is still alive, so the main pointer is cleared before the
  // object it points to is destroyed.
  void TearDown() override {
    Navigator::setMain(nullptr);
    Registry::instance().reset();
  }
  // offAll drops whatever an earlier case left, then the rest is pushed bottom to top: {"/nav",
  // "/fax"} becomes offAll("/nav") and push("/fax"). The list must not be empty, as first() needs
  // an element.
  void startWith(const QStringList& stack) {
    navigator.offAll(stack.first());
    for (int i = 1; i < stack.size(); ++i) navigator.push(stack[i]);
  }

  // Declared before the navigator that points to it: members are destroyed in reverse order, so
  // the view outlives the navigator.
  QStackedWidget view;
  Navigator navigator{&view};
};

}  // namespace

TEST_F(NavigatorTest, HelpersShapeTheStack) {
  // `expected` runs from bottom to top and must not be empty, because its last entry is also the
  // expected current route.
  struct Case {
    const char* name;
    QStringList start;
    std::function<void()> act;
    QStringList expected;
  };
  const QList<Case> cases = {
      {"shell overlay already on top builds nothing",
       {"/nav", "/calendar"},
       [] { goToShell(Routes::calendar); },
       {"/nav", "/calendar"}},
      {"shell overlay from the shell pushes",
       {"/nav"},
       [] { goToShell(Routes::preferences); },
       {"/nav", "/preferences"}},
      {"shell overlay over another replaces it",
       {"/nav", "/preferences"},
       [] { goToShell(Routes::meetings); },
       {"/nav", "/meetings"}},
      {"shell overlay over a non-overlay page pushes",
       {"/nav", "/profile"},
       [] { goToShell(Routes::fax); },
       {"/nav", "/profile", "/fax"}},
      {"detail over chat room replaces it",
       {"/nav", "/chat-room"},
       [] { goToDetail(Routes::contactDetails, 1); },
       {"/nav", "/contact-details"}},
      {"chat room over chat room replaces it",
       {"/nav", "/chat-room"},
       [] { goToDetail(Routes::chatRoom, 2); },
       {"/nav", "/chat-room"}},
      {"detail overlays stacked three deep collapse",
       {"/nav", "/call", "/chat-room", "/contact-details"},
       [] { goToDetail(Routes::chatRoom); },
       {"/nav", "/call", "/chat-room"}},
      {"detail from a plain page pushes", {"/nav"}, [] { goToDetail(Routes::chatRoom); }, {"/nav", "/chat-room"}},
      {"offUntil with the shell on top closes nothing", {"/nav"}, [] { offUntil(); }, {"/nav"}},
      {"offUntil closes down to the shell",
       {"/nav", "/fax", "/fax-thread", "/fax-preview"},
       [] { offUntil(); },
       {"/nav"}},
      {"offUntil without a shell keeps the last page", {"/login", "/forgot-password"}, [] { offUntil(); }, {"/login"}},
      {"offTo replaces the top page",
       {"/nav", "/meeting-waiting-room"},
       [] { offTo(Routes::meetingRoom); },
       {"/nav", "/meeting-room"}},
      {"offAllTo clears the stack", {"/", "/login", "/forgot-password"}, [] { offAllTo(Routes::nav); }, {"/nav"}},
      {"goBack on the last page keeps it", {"/login"}, [] { goBack(); }, {"/login"}},
  };
  for (const Case& c : cases) {
    startWith(c.start);
    c.act();
    EXPECT_EQ(navigator.routeStack(), c.expected) << c.name;
    EXPECT_EQ(currentRoute(), c.expected.last()) << c.name;
    // Counted without running the event loop, so a page that left the stack must be out of the
    // view by the time the helper returns.
    EXPECT_EQ(view.count(), c.expected.size()) << c.name;
  }
}

// "/fax-thread" begins with "/fax" and "/Fax" differs only in case, so a prefix or case-blind
// comparison would fail here.
TEST_F(NavigatorTest, OverlayGroupsMatchExactPaths) {
  EXPECT_TRUE(isShellOverlayRoute("/fax"));
  EXPECT_FALSE(isShellOverlayRoute("/fax-thread"));
  EXPECT_FALSE(isShellOverlayRoute("/Fax"));
  EXPECT_FALSE(isShellOverlayRoute("/past-meetings"));
  EXPECT_FALSE(isShellOverlayRoute(QString()));
  EXPECT_TRUE(isDetailOverlayRoute("/chat-room"));
  EXPECT_FALSE(isDetailOverlayRoute("/contacts"));
}

TEST_F(NavigatorTest, EveryRouteHasItsOwnPath) {
  QSet<QString> paths;
  for (int i = 0; i < kRouteCount; ++i) paths.insert(routePath(static_cast<Routes>(i)));
  // A set drops duplicates, so two routes sharing a path would leave fewer entries than
  // kRouteCount.
  EXPECT_EQ(paths.size(), kRouteCount);
  EXPECT_EQ(routePath(Routes::splash), "/");
}

TEST_F(NavigatorTest, PushCanBeAwaitedUntilThePageCloses) {
  startWith({"/billing-suspended"});
  const QVariantMap addAccount{{QStringLiteral("addAccount"), true}};
  auto page = test::start(goTo(Routes::login, addAccount));
  // The arguments are readable before any event is processed, so the push happens as part of the
  // call.
  EXPECT_EQ(navigator.currentArguments().toMap().value("addAccount"), true);
  test::settleEvents();
  // Running the queued events must not finish the wait; only closing the page does.
  EXPECT_FALSE(page->done);
  goBack(QStringLiteral("signed-in"));
  // The awaiting side may resume on a later turn, so the test waits; it asserts because the value
  // is dereferenced next.
  ASSERT_TRUE(test::waitUntil([&] { return page->done; }));
  EXPECT_EQ(page->value->toString(), "signed-in");
  EXPECT_EQ(currentRoute(), "/billing-suspended");
}

TEST_F(NavigatorTest, ReplacedAndClearedPagesCompleteWithoutResult) {
  startWith({"/nav"});
  Completion preferences = goToShell(Routes::preferences);
  // Preferences and meetings are both shell overlays, so this replaces the first page and
  // completes its wait while the second stays open.
  Completion meetings = goToShell(Routes::meetings);
  EXPECT_TRUE(preferences.isCompleted());
  EXPECT_FALSE(meetings.isCompleted());
  offAllTo(Routes::login);
  EXPECT_TRUE(meetings.isCompleted());
  // An invalid QVariant tells the caller that the page went away without a result.
  EXPECT_FALSE(meetings.result().isValid());
}

TEST_F(NavigatorTest, RouteBindingsDisposeWhatTheirPageCreated) {
  // A lazily registered controller belongs to the page that first made it; a fresh binding makes a new one
  // per opening.
  Registry& registry = Registry::instance();
  registry.lazyPut<Controller>([] { return new Controller; });
  Controller::made = 0;
  navigator.define({.path = "/login",
                    .build =
                        [](const QVariant&) {
                          // The first find runs the lazy factory, which makes the opening page the
                          // creator of the controller.
                          Registry::instance().find<Controller>();
                          return new QLabel;
                        },
                    .bind = [](const QVariant&) -> std::function<void()> {
                      // Must be read before the page's build calls find. Read afterwards it would
                      // be true on a first opening too, and the returned cleanup would leave the
                      // controller behind.
                      const bool existed = Registry::instance().isCreated<Controller>();
                      return [existed] {
                        if (!existed) Registry::instance().dispose<Controller>();
                      };
                    }});
  startWith({"/"});
  goTo(Routes::login);
  EXPECT_TRUE(registry.isCreated<Controller>());
  goBack();
  EXPECT_FALSE(registry.isCreated<Controller>());
  goTo(Routes::login);
  offAllTo(Routes::login);  // the old page leaves before the new one binds: a fresh controller
  // One controller for the first opening, one after goBack disposed it, and one for the page that
  // offAllTo opens. If the new page bound before the old one left, it would find the old
  // controller and the count would stay at 2.
  EXPECT_EQ(Controller::made, 3);
  EXPECT_TRUE(registry.isCreated<Controller>());
}

TEST_F(NavigatorTest, UserBackIsRefusedByPagesThatBlockIt) {
  startWith({"/login", "/billing-suspended"});
  // The block belongs to this one page: "/forgot-password", pushed over it below, can still be
  // left, and that leads back to the blocking page.
  Navigator::setBlocksBack(navigator.currentPage(), true);
  EXPECT_FALSE(navigator.maybeBack());
  EXPECT_EQ(currentRoute(), "/billing-suspended");
  navigator.push("/forgot-password");
  EXPECT_TRUE(navigator.maybeBack());
  EXPECT_EQ(currentRoute(), "/billing-suspended");
}

TEST_F(NavigatorTest, AfterNextFrameRunsOnALaterTurn) {
  startWith({"/"});
  bool ran = false;
  navigator.afterNextFrame([&] { ran = true; });
  // Checked straight after the call, so a callback run inline would fail here.
  EXPECT_FALSE(ran);
  EXPECT_TRUE(test::waitUntil([&] { return ran; }));
}
