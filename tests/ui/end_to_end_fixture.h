#pragma once

// The whole application in this process, as the host starts it, against the backend double and a private
// keyring: the real start-up order, stores, REST client and screens. Screenshots of each screen go to
// <build>/test_artifacts/screenshots/end_to_end_*.png.

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>

#include "core/clock.h"
#include "presentation/navigation/navigator.h"
#include "doubles/backend/backend_double.h"
#include "host/api/host_context.h"
#include "services/account_session_service.h"
#include "sip/kamailio_support.h"
#include "support/unlocked_keyring.h"

// Texts in failure messages as texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tolvane::test {

// Users of the backend double's accounts.
inline constexpr int kAvery = 101;
inline constexpr int kBlake = 202;
inline constexpr int kCasey = 303;

inline AccountSessionService& sessions() { return AccountSessionService::instance(); }

// A private D-Bus session with gnome-keyring unlocked: the credential store the application writes its
// secrets to. This process talks to it through DBUS_SESSION_BUS_ADDRESS.
class SecretService {
 public:
  bool start();
  ~SecretService();
  void pauseKeyring(bool paused) { keyring.pause(paused); }

 private:
  // The keyring goes first: it is the bus's client.
  QProcess bus;
  UnlockedKeyring keyring;
};

class EndToEnd : public ::testing::Test {
 protected:
  static constexpr int kPatienceMs = 20000;

  void SetUp() override;
  // As at quit: the registry goes while the application and its window still exist.
  void TearDown() override;

  // Starts kamailio with `defines` (its users) and points the configuration of the next start at it; null
  // (with the failure recorded) when it did not start.
  std::unique_ptr<varrow::test::Kamailio> startSipServer(const QStringList& defines);
  // Changes the configuration the next start reads; false when it could not be read or written.
  bool reconfigure(const std::function<void(QJsonObject&)>& change);
  // Starts the program and waits for its first frame, then for its first page.
  void launch();
  // Starts the program and waits only for its first frame.
  void launchToFirstFrame();
  // Ends the program as at quit, leaving its stores, and makes a new window for the next start.
  void quit();
  // Quits and starts again on the same stores, as the next start of the program.
  void relaunch();
  void letRequestsEnd();
  QString route();
  // Waits for `done` as long as a step through the backend and the keyring may take on a busy machine.
  static bool eventually(const std::function<bool()>& done);
  // The same, while the program's clock moves on whenever nothing outside (the backend, the keyring) is
  // awaited: for steps the program times itself, such as a sign-out that waits out a SIP registration still
  // under way.
  bool eventuallyAsTimePasses(const std::function<bool()>& done);
  bool reach(const QString& wanted, int ms = kPatienceMs);
  // Writes the window under the build's screenshots and fails on the layout faults it shows.
  void shoot(const QString& name);

  template <typename T>
  T* page() {
    return qobject_cast<T*>(Navigator::main()->currentPage());
  }
  // From a fresh start to the sign-in screen.
  void toSignIn();
  void signIn(const QString& email, const QString& password);
  // Title of the toast on screen, empty without one.
  QString toast();
  // Delivers the posted events, and those they post in turn.
  static void settle();
  // Waits for `task` to end; gives its failure's text, empty when it succeeded.
  static QString runToEnd(QCoro::Task<> task);
  // The same, as time passes (see eventuallyAsTimePasses): a sign-out, for one.
  QString runToEndAsTimePasses(QCoro::Task<> task);

  BackendDouble backend;
  SecretService secrets;
  ScopedVirtualClock clock;
  std::unique_ptr<QWidget> window;
  host::HostContext context;
  int firstFrames = 0;

  // A new, empty host window for the next launch.
  void makeWindow();

 private:
  static QString runToEnd(QCoro::Task<> task, const std::function<bool(const std::function<bool()>&)>& wait);
};

}  // namespace tolvane::test
