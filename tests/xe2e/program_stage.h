#pragma once

// Everything the real program meets when a user runs it, each a real server or a double of the service:
// the virtual display with its window manager, a private D-Bus session with an unlocked keyring and a tray
// host, the backend double, kamailio, coturn, the PBX double, and PulseAudio with two speakers (null sinks
// spkA, the default, and spkB) and a microphone playing our tone; for the cases that ask, the media server of
// the meetings. The program runs as its own process with
// a configuration pointing at them; the test sees it only from outside.

#include <QList>
#include <QProcess>
#include <QRect>
#include <QRgb>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "doubles/backend/backend_double.h"
#include "doubles/sfu/sfu_double.h"
#include "doubles/notifications/notification_bus.h"
#include "doubles/pbx/pbx_double.h"
#include "doubles/tray/status_notifier_watcher.h"
#include "rtc/rtc_harness.h"
#include "sip/kamailio_support.h"
#include "support/test_environment.h"
#include "support/unlocked_keyring.h"
#include "support/x_session.h"

namespace tolvane::test {

class ProgramStage {
 public:
  static constexpr double kOurTone = 440;
  static constexpr double kPbxTone = 1000;
  // The incoming call's ringtone (its sound file is this tone, one second on, then 0.4 s and 1.6 s pauses).
  static constexpr double kRingtone = 660;
  // The SIP user Avery registers as.
  static inline const QString kAvery = QStringLiteral("NW_201");
  // The SIP user Blake registers as, when `blakeSoftphone` is set before `start`.
  static inline const QString kBlake = QStringLiteral("SW_305");
  static inline const QString kTitle = QStringLiteral("Tolvane");
  static inline const QString kBubbleTitle = QStringLiteral("Tolvane Call");
  // How long one step of the program may take on a loaded machine.
  static constexpr int kPatienceMs = 60000;
  // The bottom bar's pill under the open tab: the accent at 22 % over the bar.
  static constexpr QRgb kSelectedTab = 0x41303B;

  ProgramStage();
  ~ProgramStage();

  // Starts the servers and the program (up once its window and its tray icon are); empty when all went well,
  // else what failed.
  QString start();
  // Starts the program again, as the user's next start (after `quit`).
  QString launch();
  // Quits through the tray's "Close App"; true once the program ended with exit code 0.
  bool quit();
  // Signs Avery in through the sign-in screen, typing as a user; true once the account is registered.
  bool signIn();

  bool running() const { return program.state() == QProcess::Running; }
  // The main window's id, empty while it is not shown.
  QString mainWindow() const;
  // The main window's drawing area on the screen, as the X server places it (below the title bar).
  std::optional<QRect> clientArea() const;
  // Activates the main window and clicks a point of it, from its top left corner (negative: from its right or
  // bottom edge); false when the window is not there.
  bool clickInWindow(int x, int y);
  // What `read` gives once two reads a while apart agree, or nothing when it kept changing for `patienceMs`.
  // The program tells nothing a test outside it can see when a slide has ended, and a slow build (the
  // sanitizer's) draws a slide's frames far apart: two reads in a row may fall between the same two frames
  // and agree in mid-slide; two reads 300 ms apart do not.
  template <typename T>
  static std::optional<T> heldStill(const std::function<T()>& read, int patienceMs = 6000) {
    constexpr int kApartMs = 300;
    std::optional<T> last = read();
    std::optional<T> still;
    waitUntil([&] {
      waitUntil([] { return false; }, kApartMs);
      T now = read();
      if (now == *last) still = std::move(now);
      else last = std::move(now);
      return still.has_value();
    }, patienceMs);
    return still;
  }
  // Waits until the screen stops changing (a slide has ended); false when it kept changing.
  bool screenAtRest();
  // Opens the drawer with the app bar's menu button; true once it rests open. A slow build may take seconds to
  // start its slide, with the screen at rest meanwhile, and a tap on one of its entries before it ends lands
  // on the page under it.
  bool openDrawer();
  // Opens the shell's tab `offset` from the middle of its bottom bar (five tabs, 110 apart); false when its
  // pill never showed.
  bool openShellTab(int offset);
  // The home screen's tabs, left to right as they show: the pills of its tab bar (the open one in the accent,
  // the others on the surface colour); empty when the home screen is not up.
  QList<QRect> homeTabs() const;
  // Opens the home screen's tab `index` (from 0, as the account's role lists them) with its pill, from the
  // home screen as it first shows (its first tab open); tried again until `shown` holds, and whether it did.
  bool openHomeTab(int index, const std::function<bool()>& shown);
  // A failure's evidence: a screenshot under the build's artifacts, the servers' outputs and the program's SIP
  // call log.
  QString evidence(const QString& name);

  // Waits for a request the PBX double received from the program: the `nth` (from 0) of `method` counted
  // from request number `from` of its record.
  QJsonObject pbxRequest(const QString& method, int nth = 0, int from = 0);
  int pbxRequestCount();
  // How many calls (Call-IDs) the INVITEs the PBX double received from request number `from` on belong to.
  int inviteDialogs(int from);
  // The first call the PBX double placed or received after `known` calls.
  QString waitPbxCall(int known);
  // Whether speaker A plays `freq` within `attempts` measures of 0.4 s.
  bool speakerHears(double freq, int attempts = 40);
  // Whether the PBX hears anything at all on the call (RMS over a quiet floor).
  double pbxLoudness(const QString& call);
  // The registrations kamailio saw for Avery.
  QStringList registers() { return kamailio->lines(QStringLiteral("REGISTER to=") + kAvery + QLatin1Char(' ')); }
  // The program's call log files' text.
  QString callLog() const;
  // The addresses the program handed to the desktop's URL handler, in order.
  QStringList openedUrls() const;

  // Avery's SIP password, for another device of the account.
  QString sipPassword;
  // Set before `start`: Blake's softphone may register too, once Blake signs in.
  bool blakeSoftphone = false;
  // Set before `start`: the media-server double runs, the backend double hands out its rooms and tokens for
  // meeting joins, and the program's camera is its test pattern (a virtual display has no camera).
  bool meetings = false;
  XSession x;
  NotificationBus bus;
  std::unique_ptr<StatusNotifierWatcher> tray;
  UnlockedKeyring keyring;
  BackendDouble backend;
  varrow::test::TestCertificates certificates;
  std::unique_ptr<varrow::test::Kamailio> kamailio;
  PulseServer pulse;
  std::unique_ptr<ToneSource> tone;
  std::unique_ptr<TurnServer> turn;
  std::unique_ptr<PbxDouble> pbx;
  std::unique_ptr<SfuDouble> sfu;
  std::unique_ptr<SinkRecorder> speakerA;
  QProcess program;
  QByteArray programOutput;

 private:
  QString openedUrlsFile_;
};

}  // namespace tolvane::test
