/*
 * Sets up a whole desktop for the real program (network card, X display, message bus, tray,
 * keyring, sound server, SIP, TURN and PBX peers, backend double), launches the program in it and
 * drives it from outside. start() has to come first: it creates the peers the other calls use and
 * ends in launch(), after which signIn() and the tab and drawer calls work by sending X input and
 * reading colours off the screen. What the program did is judged from the peers' records, the
 * sound on the default speaker and the logs, which evidence() gathers for a failure message.
 */
#include "program_stage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

#include "services/sip/live_engine_support.h"
#include "support/test_environment.h"
#include "varrow/utils/sip_utils.h"

namespace tolvane::test {

namespace {

// True only if the command ended by itself with exit code 0 within ten seconds. A command that is
// missing, crashes or hangs gives false, so callers need no separate check for each.
bool run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

ProgramStage::ProgramStage()
    : certificates(varrow::test::makeTestCertificates(testRoot() + "/tls")),
      // The default speaker (spkA) is neither the newest sink nor the first: with no speaker chosen the
      // program must play on the desktop's default, not on whatever the sound server lists first.
      pulse({QStringLiteral("module-null-sink sink_name=mic"), QStringLiteral("module-null-sink sink_name=spkA"),
             QStringLiteral("module-null-sink sink_name=spkB")}) {}

// The program goes first, while its peers still run. The peers are null when start() gave up
// early, hence the checks.
ProgramStage::~ProgramStage() {
  if (program.state() != QProcess::NotRunning) {
    program.kill();
    program.waitForFinished(10000);
  }
  if (pbx) pbx->stop();
  if (sfu) sfu->stop();
  if (kamailio) kamailio->stop();
}

// Returns an empty string once the program is up, otherwise the name of the piece that failed. It
// stops at the first failure, so the peers created further down then stay null. The options read
// here, blakeSoftphone and meetings, must be set before the call.
QString ProgramStage::start() {
  // A network card for ICE, with a default route through it as a connected machine has.
  if (!addNetworkCard() || !run(QStringLiteral("ip"), {"route", "add", "default", "via", "10.99.0.2", "dev", "tv0"}))
    return QStringLiteral("no network card in the namespace");
  if (!x.ok()) return QStringLiteral("Xvfb with openbox: ") + x.startFailure();
  if (!bus.ok()) return QStringLiteral("private bus: ") + bus.error();
  // The watcher has to be on the bus before the program runs, since launch() recognises the tray
  // icon by a new registration here.
  tray = std::make_unique<StatusNotifierWatcher>(bus.connection());
  if (!tray->ok()) return QStringLiteral("tray watcher");
  if (!keyring.start(bus.address())) return QStringLiteral("gnome-keyring did not come up");
  if (!backend.ok()) return QStringLiteral("backend double: ") + backend.error();
  if (!pulse.ok()) return QStringLiteral("PulseAudio");
  // The program plays on the default speaker and records the default microphone.
  if (!run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("spkA")}) ||
      !run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("mic.monitor")}))
    return QStringLiteral("PulseAudio defaults");
  // The tone is played into the "mic" sink, whose monitor was just made the default source, so the
  // program records kOurTone as if it were spoken into a microphone. The recorder listens on the
  // default speaker for speakerHears().
  tone = std::make_unique<ToneSource>(QStringLiteral("mic"), kOurTone);
  speakerA = std::make_unique<SinkRecorder>(QStringLiteral("spkA"));

  // The same random password goes to the backend double and to Kamailio's defines. The two must
  // agree, because signIn() waits for a registration made with it.
  sipPassword = QString::fromStdString(varrow::createRandomToken(20));
  backend.setSoftphone(101, QStringLiteral("201"), sipPassword);
  QStringList defines{"USER1=\"" + kAvery + "\"", "PASSWORD1=\"" + sipPassword + "\"", PbxDouble::kamailioDefine()};
  if (blakeSoftphone) {
    const QString blakePassword = QString::fromStdString(varrow::createRandomToken(20));
    backend.setSoftphone(202, QStringLiteral("305"), blakePassword);
    defines << "USER2=\"" + kBlake + "\"" << "PASSWORD2=\"" + blakePassword + "\"";
  }
  kamailio = std::make_unique<varrow::test::Kamailio>(certificates, defines);
  if (!kamailio->start()) return QStringLiteral("kamailio: ") + QString::fromUtf8(kamailio->output());
  turn = std::make_unique<TurnServer>();
  if (!turn->ok()) return QStringLiteral("coturn");
  // The PBX double is handed the same TURN credentials that the program gets in its config below.
  pbx = std::make_unique<PbxDouble>(
      PbxDouble::Options{TurnServer::url(), TurnServer::user(), TurnServer::password(), kOurTone});
  if (!pbx->start()) return QStringLiteral("PBX double: ") + pbx->output();

  if (meetings) {
    sfu = std::make_unique<SfuDouble>();
    if (!sfu->start()) return QStringLiteral("media-server double: ") + sfu->output();
    QString control = sfu->url();
    control.replace(QStringLiteral("ws://"), QStringLiteral("http://"));
    backend.control("POST", QStringLiteral("/meetings/media-server"),
                    {{"url", sfu->url().toStdString()}, {"control", (control + QStringLiteral("/control")).toStdString()}});
  }

  const QString config = testRoot() + "/config.json";
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("config file");
  // The backend double and Kamailio have certificates from different authorities. The config key
  // takes one path, so both are joined into a single PEM file; with either one absent, the program
  // could not verify that peer.
  file.write(QJsonDocument(
                 QJsonObject{{"backend_origin", backend.backendOrigin()},
                             {"meetings_origin", backend.meetingsOrigin()},
                             {"media_origin", backend.backendOrigin()},
                             {"sip", QJsonObject{{"ws_host", "localhost"}, {"ws_port", 4443}}},
                             {"turn", QJsonObject{{"host", "127.0.0.1"},
                                                  {"port", 3478},
                                                  {"username", TurnServer::user()},
                                                  {"credential", TurnServer::password()}}},
                             {"extra_ca_certificates",
                              concatenatePem({backend.caPath(), certificates.caFile}, testRoot() + "/trusted.pem")}})
                 .toJson());
  file.close();

  QProcessEnvironment env = x.environment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // The desktop's URL handler, as the program finds it on its PATH: it only writes down what it is handed.
  const QString handlers = testRoot() + QStringLiteral("/url-handler");
  QDir().mkpath(handlers);
  openedUrlsFile_ = testRoot() + QStringLiteral("/opened-urls.txt");
  // Addresses left by an earlier run in the same folder would otherwise show up in openedUrls().
  QFile::remove(openedUrlsFile_);
  QFile handler(handlers + QStringLiteral("/xdg-open"));
  if (!handler.open(QIODevice::WriteOnly)) return QStringLiteral("URL handler");
  // The script appends its first argument and a newline, so two opened links make two lines, which
  // openedUrls() splits again. The single quotes around the file's path keep the shell from
  // splitting it at spaces.
  handler.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + openedUrlsFile_.toLocal8Bit() + "'\n");
  handler.close();
  handler.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // The folder goes in front of the old PATH, so this xdg-open is found before an installed one,
  // while the other commands stay reachable.
  env.insert(QStringLiteral("PATH"), handlers + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  if (meetings) env.insert(QStringLiteral("TOLVANE_VIDEO_TEST_SOURCE"), QStringLiteral("1"));
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  QObject::connect(&program, &QProcess::readyRead, [this] { programOutput += program.readAll(); });
  program.setProgram(binaryPath(QStringLiteral("tolvane")));
  program.setArguments({QStringLiteral("--config"), config});
  return launch();
}

// Gives the addresses in the order they were opened. The file does not exist until the first one,
// so a missing file means an empty list.
QStringList ProgramStage::openedUrls() const {
  QFile file(openedUrlsFile_);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Starts the program with the environment and arguments that start() stored in it, and returns an
// empty string or the step that failed. The tray items are counted beforehand, so an icon that was
// already registered is not taken for the new one: with one there, it waits for a second.
QString ProgramStage::launch() {
  // The tray icon comes up after the window's first frame: a case may use the tray as soon as this returns.
  const qsizetype trayItems = tray->registeredStatusNotifierItems().size();
  program.start();
  if (!program.waitForStarted(10000)) return QStringLiteral("the program did not start");
  if (!waitUntil([&] { return !mainWindow().isEmpty(); }, kPatienceMs)) return QStringLiteral("no main window");
  if (!waitUntil([&] { return tray->registeredStatusNotifierItems().size() > trayItems; }, kPatienceMs))
    return QStringLiteral("no tray icon");
  return {};
}

// Ends the program through its tray menu. A crash, a non-zero exit code or a program still running
// after kPatienceMs all give false.
bool ProgramStage::quit() {
  tray->click(QStringLiteral("Close App"));
  return waitUntil([&] { return !running(); }, kPatienceMs) && program.exitStatus() == QProcess::NormalExit &&
         program.exitCode() == 0;
}

// Looked up afresh on each call; empty while no visible window has the title, which is what
// launch() polls for.
QString ProgramStage::mainWindow() const { return x.visibleWindows(kTitle).value(0); }

// Reads the window's place on the screen from the text xwininfo prints. If one of the four values
// is missing, as when there is no window, the result is empty rather than a half-filled rectangle.
// The pattern admits a minus sign because a window can lie partly off the screen.
std::optional<QRect> ProgramStage::clientArea() const {
  const QString info = x.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), mainWindow()});
  const auto value = [&](const char* label) {
    const auto m = QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
    return m.hasMatch() ? std::optional<int>(m.captured(1).toInt()) : std::nullopt;
  };
  const auto left = value("Absolute upper-left X"), top = value("Absolute upper-left Y"), w = value("Width"),
             h = value("Height");
  if (!left || !top || !w || !h) return std::nullopt;
  return QRect(*left, *top, *w, *h);
}

// A negative coordinate counts from the right or bottom edge: in a window 1080 wide at the
// screen's left, right() is 1079, so -28 clicks at 1051. True means only that the click was sent,
// not that it had an effect.
bool ProgramStage::clickInWindow(int px, int py) {
  const auto frame = clientArea();
  if (!frame) return false;
  x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), mainWindow()});
  x.clickAt(QPoint(px >= 0 ? frame->left() + px : frame->right() + px, py >= 0 ? frame->top() + py : frame->bottom() + py));
  return true;
}

// Grabs the screen until the picture holds still. False if it never settles or the grab is a null
// image.
bool ProgramStage::screenAtRest() {
  const auto still = heldStill<QImage>([this] { return x.grab(); });
  return still && !still->isNull();
}

// Returns at once if the drawer is already open, so it can be called repeatedly. Otherwise it
// clicks the menu button and waits first for the icon to appear, then for it to stop moving; a
// click during the slide could miss its entry.
bool ProgramStage::openDrawer() {
  // "Logout", at the drawer's foot, has the one icon drawn in the accent down in the window's left corner;
  // once it stays put the slide has ended.
  const auto logoutIcon = [this] {
    const QRect w = clientArea().value_or(QRect());
    return x.findColour(QRect(w.left() + 20, w.bottom() - 130, 70, 80), 0xD74127).value_or(QPoint());
  };
  if (!logoutIcon().isNull()) return true;
  screenAtRest();
  clickInWindow(26, 28);
  if (!waitUntil([&] { return !logoutIcon().isNull(); }, 10000)) return false;
  return !heldStill<QPoint>(logoutIcon).value_or(QPoint()).isNull();
}

// The offset is in pixels from the middle of the bottom bar, so 0 is the centre tab and -110 the
// one to its left. The slot searched reaches 50 to each side and thus stays clear of a neighbour
// 110 away. Each attempt looks before it clicks, so a tab that is already open is left alone.
bool ProgramStage::openShellTab(int offset) {
  const auto area = clientArea();
  if (!area) return false;
  x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), mainWindow()});
  const QPoint tab(area->center().x() + offset, area->bottom() - 45);
  const QRect slot(tab - QPoint(50, 30), QSize(100, 60));
  const auto open = [&] { return !x.findColourBlocks(slot, kSelectedTab, 6, 30).isEmpty(); };
  for (int attempt = 0; attempt < 10; ++attempt) {
    screenAtRest();
    if (open()) return true;
    x.clickAt(tab);
    waitUntil(open, 3000);
  }
  return false;
}

// Finds the tab pills by colour, from left to right, or nothing unless exactly one open pill is
// seen.
QList<QRect> ProgramStage::homeTabs() const {
  const QRect window = clientArea().value_or(QRect());
  // The tab bar is the first band under the app bar: its open tab is the only accent pill up there.
  const QRect top(window.left(), window.top(), window.width(), 200);
  constexpr QRgb kAccent = 0xD74127, kSurface = 0x172B41;
  QList<QRect> open;
  for (const QRect& block : x.findColourBlocks(top, kAccent, 0, 20))
    if (block.height() <= 40 && block.width() > block.height()) open << block;
  if (open.size() != 1) return {};
  QList<QRect> pills;
  // Other blocks in the surface colour may lie in this band, so a pill must match the open one in
  // height and, within 2 pixels, in vertical centre. With the open pill centred at 90 and 32 high,
  // a block centred at 92 and 32 high counts, one centred at 93 does not. The open pill passes its
  // own test and so stays in the list.
  for (const QRect& pill : x.findColourBlocks(top, kSurface, 0, 20) + open)
    if (std::abs(pill.center().y() - open[0].center().y()) <= 2 && pill.height() == open[0].height()) pills << pill;
  // The open pill was appended last, so without sorting the index would not match the position on
  // screen.
  std::sort(pills.begin(), pills.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
  return pills;
}

// The index counts from 0 at the left. Success is judged by the caller's condition alone, not by
// the pill's colour, and the condition is checked before the first click.
bool ProgramStage::openHomeTab(int index, const std::function<bool()>& shown) {
  constexpr QRgb kAccent = 0xD74127;
  for (int attempt = 0; attempt < 5 && !shown(); ++attempt) {
    QList<QRect> pills;
    waitUntil([&] { return !(pills = homeTabs()).isEmpty(); }, kPatienceMs / 4);
    // Only from the strip as it first shows (the first tab open, so nothing scrolled): the pills then stand
    // in the role's order from the left. Afterwards the click may just be slow to show.
    if (pills.size() > index && x.findColour(pills[0], kAccent)) {
      x.clickAt(pills[index].center());
      // Off the pill: hovered, the open tab is a lighter accent and would not be found again.
      x.moveTo(clientArea().value_or(QRect()).bottomLeft() + QPoint(4, -4));
    }
    waitUntil(shown, 8000);
  }
  return shown();
}

bool ProgramStage::signIn() {
  // The splash gives way to the sign-in screen after a moment: typing into it is tried again until the
  // backend sees the sign-in.
  const auto signInSeen = [&] { return !backend.requestsTo(QStringLiteral("/api/auth/login")).empty(); };
  for (int attempt = 0; attempt < 20 && !signInSeen(); ++attempt) {
    const QString window = mainWindow();
    x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    // The email field is the first in the focus chain; its Enter moves on to the password, whose Enter signs in.
    x.xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Tab")});
    // Selecting everything first makes the typing replace whatever an earlier attempt left in the
    // field, instead of adding to it.
    x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("avery@example.test")});
    x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    x.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("correct horse")});
    x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    waitUntil(signInSeen, 3000);
  }
  if (!signInSeen()) return false;
  // A login request alone does not mean calls can be made. The latest REGISTER must also be a real
  // registration: in SIP, expires=0 takes one back.
  return waitUntil(
      [&] {
        const QStringList lines = registers();
        return !lines.isEmpty() && !lines.last().contains(QLatin1String("expires=0 "));
      },
      kPatienceMs);
}

// Can be called at any stage, even after start() failed, since it checks for peers that were never
// created. It saves files named after the case and returns the text for the failure message.
QString ProgramStage::evidence(const QString& name) {
  const QString folder = binaryPath(QStringLiteral("test_artifacts/xe2e"));
  QDir().mkpath(folder);
  x.screenshot(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
  // Fetches output that the readyRead handler has not yet collected, so the last lines before the
  // failure are included.
  programOutput += program.readAll();
  // The whole output beside the screenshot: the message names only its tail, and a call that rang out its
  // minute leaves what happened at the click far above it.
  QFile output(folder + QLatin1Char('/') + name + QStringLiteral(".log"));
  if (output.open(QIODevice::WriteOnly)) output.write(programOutput);
  QProcess streams;
  streams.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("pactl list short sink-inputs; pactl list short source-outputs")});
  streams.waitForFinished(5000);
  // All values go into one arg() call, which fills the places in a single pass. With chained
  // calls, a "%1" inside the program's own output would be replaced too.
  return QStringLiteral("screen: %1/%2.png\n--- sound streams ---\n%3\n--- program ---\n%4\n--- PBX ---\n%5\n--- SIP log ---\n%6%7")
      .arg(folder, name, QString::fromUtf8(streams.readAllStandardOutput()),
           QString::fromUtf8(programOutput.right(6000)), pbx ? pbx->output().right(3000) : QString(), callLog().right(12000),
           sfu ? QStringLiteral("\n--- media server ---\n") + sfu->output().right(4000) : QString());
}

int ProgramStage::pbxRequestCount() { return static_cast<int>(pbx->requests().size()); }

// Waits for the nth (from 0) request of this method that the PBX received, looking from record
// `from` on. If records 5 and 7 are incoming INVITEs and 6 an outgoing one, from 5 and nth 1 give
// record 7. An empty object means none came in time.
QJsonObject ProgramStage::pbxRequest(const QString& method, int nth, int from) {
  QJsonObject found;
  waitUntil(
      [&] {
        const QJsonArray all = pbx->requests();
        int seen = 0;
        for (qsizetype i = from; i < all.size(); ++i) {
          const QJsonObject o = all[i].toObject();
          if (o["direction"].toString() == "in" && o["method"].toString() == method && seen++ == nth) found = o;
        }
        return !found.isEmpty();
      },
      kPatienceMs / 2);
  return found;
}

// Counts distinct Call-IDs, not messages: an INVITE repeated after an authentication challenge, or
// sent again within its call, keeps its Call-ID and counts once. It does not wait, so it reports
// only what has arrived so far.
int ProgramStage::inviteDialogs(int from) {
  const QJsonArray all = pbx->requests();
  QSet<QString> callIds;
  for (qsizetype i = from; i < all.size(); ++i) {
    const QJsonObject o = all[i].toObject();
    if (o["direction"].toString() != "in" || o["method"].toString() != "INVITE") continue;
    for (const QJsonValue header : o["headers"].toArray())
      if (header[0].toString().compare(QLatin1String("Call-ID"), Qt::CaseInsensitive) == 0) callIds << header[1].toString();
  }
  return static_cast<int>(callIds.size());
}

// `known` is the number of calls the PBX had before: with 1 known, it waits for calls[1] and
// returns its id, or an empty string if none comes in time.
QString ProgramStage::waitPbxCall(int known) {
  QString id;
  waitUntil(
      [&] {
        const QJsonArray calls = pbx->calls();
        if (calls.size() > known) id = calls[known].toObject()["id"].toString();
        return !id.isEmpty();
      },
      kPatienceMs / 2);
  return id;
}

bool ProgramStage::speakerHears(double freq, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Both limits must hold in the same measurement: near-silence fails on loudness even if its
    // tone share is 0.9, and loud sound of another pitch fails on the tone.
    const auto m = speakerA->measure(freq, 400);
    if (m.tone > 0.6 && m.rms > 300) return true;
  }
  return false;
}

// The id is percent-encoded because it stands inside a path: a "/" in it would otherwise split the
// path. A reply without "rms" reads as 0, the same as silence.
double ProgramStage::pbxLoudness(const QString& call) {
  const QString path = QStringLiteral("/calls/%1/listen?ms=600")
                           .arg(QString::fromLatin1(QUrl::toPercentEncoding(call)));
  return pbx->control("GET", path).toObject().value("rms").toDouble();
}

// Joins the SIP logs found anywhere under the test's folder, hidden places included. Files follow
// one another in directory order, so lines from different files are not sorted by time.
QString ProgramStage::callLog() const {
  QString text;
  QDirIterator it(testRoot(), {QStringLiteral("sip_calls_*.log")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly)) text += QString::fromUtf8(f.readAll());
  }
  return text;
}

}  // namespace tolvane::test
