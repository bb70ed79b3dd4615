// Through the whole program against the backend double: what a start, a tab change and an account switch ask
// the backend for, counted from the double's record.
#include "ui/end_to_end_fixture.h"

#include <QMap>

#include <ctime>
#include <functional>
#include <vector>

#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "core/utils/timezone_utils.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/screens/nav/nav_tabs.h"
#include "services/account_session_service.h"
#include "support/test_environment.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

// "METHOD /path" of every recorded request, with how often it was asked for.
QMap<QString, int> loads(BackendDouble& backend) {
  QMap<QString, int> counted;
  for (const Json& r : backend.requests())
    counted[QString::fromStdString(r.value("method", "") + " " + r.value("path", ""))] += 1;
  return counted;
}

std::string show(const QMap<QString, int>& counted) {
  std::string text;
  for (auto it = counted.begin(); it != counted.end(); ++it)
    text += it.key().toStdString() + " x" + std::to_string(it.value()) + "\n";
  return text;
}

class LoadsEndToEnd : public EndToEnd {
 protected:
  void signedInAs(const QString& email, const QString& password, int id) {
    signIn(email, password);
    ASSERT_TRUE(eventually([&] { return sessions().activeUserIdValue() == id && route() == "/nav"; }))
        << "toast: " << toast().toStdString();
  }
  NavController* shell() { return Registry::instance().find<NavController>(); }
  // The requests a step made once every load it started has ended.
  QMap<QString, int> loadsOf(const std::function<void()>& step) {
    letRequestsEnd();
    backend.clearRequests();
    step();
    clock->advance(1000);
    letRequestsEnd();
    return loads(backend);
  }
};

}  // namespace

// Each step loads each list once for each list on show (the home activity and the call-history sidebar are
// two lists of the same records) and reads the profile once, whichever account: a profile refresh no longer
// reloads the sidebar; only a zone written to the profile has it read once more.
TEST_F(LoadsEndToEnd, EachStepLoadsEachListOnceAndTheProfileOnce) {
  toSignIn();
  signedInAs("avery@example.test", "correct horse", kAvery);
  goTo(Routes::login, QVariantMap{{"addAccount", true}});
  ASSERT_TRUE(reach("/login"));
  signedInAs("casey@example.test", "amber lantern", kCasey);
  const bool hadTz = qEnvironmentVariableIsSet("TZ");
  const QByteArray savedTz = qgetenv("TZ");

  struct Step {
    const char* name;
    std::function<void()> run;
    // Lists on show after the step that load the account's records.
    int listsOnShow;
    bool zoneWritten;
  };
  const std::vector<Step> steps{
      // The chats list, the call-history sidebar beside it (its recent activity holds the chats) and the tab
      // badges' count of unread chats.
      {"to the chats tab", [&] { runToEnd(shell()->openTab(tabs::chats)); }, 3, false},
      // The contacts list and the call-history sidebar beside it.
      {"to the contacts tab", [&] { runToEnd(shell()->openTab(tabs::contacts)); }, 2, false},
      {"back home", [&] { runToEnd(shell()->openTab(tabs::home)); }, 2, false},
      {"switch to Avery", [&] { runToEnd(shell()->switchAccount(kAvery)); }, 2, false},
      // The device moved to another zone: the account switched to gets it written to its profile.
      {"switch to Casey in another zone",
       [&] {
         qputenv("TZ", "America/Chicago");
         tzset();
         runToEnd(refreshDeviceTimezone());
         runToEnd(shell()->switchAccount(kCasey));
       },
       2, true},
      {"the next start",
       [&] {
         relaunch();
         eventually([&] { return route() == "/nav"; });
       },
       2, false},
  };
  for (const Step& step : steps) {
    const QMap<QString, int> counted = loadsOf(step.run);
    // A zone written to the profile is read back with it.
    EXPECT_EQ(counted.value("GET /api/auth/me"), step.zoneWritten ? 2 : 1) << step.name << "\n" << show(counted);
    EXPECT_EQ(counted.value("PATCH /api/auth/profile"), step.zoneWritten ? 1 : 0) << step.name << "\n" << show(counted);
    for (auto it = counted.begin(); it != counted.end(); ++it) {
      if (it.key().startsWith("GET /api/organization/")) {
        EXPECT_LE(it.value(), step.listsOnShow) << step.name << ": " << it.key().toStdString() << "\n" << show(counted);
      }
    }
  }
  if (hadTz) {
    qputenv("TZ", savedTz);
  } else {
    qunsetenv("TZ");
  }
  tzset();
  runToEnd(refreshDeviceTimezone());
}
