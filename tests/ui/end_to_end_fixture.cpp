#include "ui/end_to_end_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QVBoxLayout>

#include "core/exception/data_exception.h"
#include "presentation/navigation/motion.h"
#include "core/registry.h"
#include "presentation/navigation/routes.h"
#include "cache/secure_store.h"
#include "data_sources/api_datasource.h"
#include "services/authentication_service.h"
#include "presentation/screens/login/login_screen.h"
#include "presentation/widgets/app_text_field.h"
#include "presentation/widgets/primary_button.h"
#include "presentation/widgets/toast.h"
#include "support/test_environment.h"
#include "layout_check.h"

extern "C" int tolvane_app_main(tolvane::host::HostContext* context);

namespace tolvane::test {

bool SecretService::start() {
  bus.setProgram("dbus-daemon");
  bus.setArguments({"--session", "--nofork", "--print-address=1"});
  bus.start();
  if (!bus.waitForStarted(5000) || !waitUntil([&] { return bus.canReadLine(); }, 5000)) return false;
  const QString address = QString::fromUtf8(bus.readLine()).trimmed();
  qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  return keyring.start(address);
}

SecretService::~SecretService() {
  if (bus.state() == QProcess::NotRunning) return;
  bus.kill();
  bus.waitForFinished(5000);
}

void EndToEnd::SetUp() {
  ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
  ASSERT_TRUE(secrets.start()) << "gnome-keyring did not come up";
  motion::setEnabled(false);
  const QString path = testRoot() + "/config.json";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(QJsonObject{{"backend_origin", backend.backendOrigin()},
                                       {"meetings_origin", backend.meetingsOrigin()},
                                       {"media_origin", backend.backendOrigin()},
                                       {"sip", QJsonObject{{"ws_host", "localhost"}}},
                                       {"extra_ca_certificates", backend.caPath()}})
                 .toJson());
  file.close();
  context.arguments = {"--config", path};
  context.firstFrameDrawn = [this] {
    ++firstFrames;
    window->show();
  };
  makeWindow();
}

void EndToEnd::TearDown() {
  letRequestsEnd();
  Registry::instance().reset();
}

void EndToEnd::letRequestsEnd() {
  // A screen's loads still under way would keep their callers suspended for good once the client goes.
  // So would a sign-out still writing to the keyring.
  // One step's end may start the next (a sign-out writes the keyring, then calls the backend): idle again
  // once the events its end posted were delivered.
  // A sign-out also waits on the SIP lanes between its keyring writes, so its own mark counts too.
  auto* api = Registry::instance().find<ApiDatasource>();
  auto* auth = Registry::instance().find<AuthService>();
  const auto idle = [api, auth] {
    return (!api || api->requestsInFlight() == 0) && KeychainBackend::jobsInFlight() == 0 &&
           (!auth || auth->logoutInProgress.isEmpty());
  };
  for (int round = 0; round < 20; ++round) {
    eventuallyAsTimePasses(idle);
    settle();
    if (idle()) break;
  }
}

void EndToEnd::makeWindow() {
  window = std::make_unique<QWidget>();
  window->resize(1280, 800);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  context.window = window.get();
  firstFrames = 0;
}

std::unique_ptr<varrow::test::Kamailio> EndToEnd::startSipServer(const QStringList& defines) {
  const auto certificates = varrow::test::makeTestCertificates(testRoot() + "/sip-tls");
  auto kamailio = std::make_unique<varrow::test::Kamailio>(certificates, defines);
  if (!kamailio->start()) {
    ADD_FAILURE() << kamailio->output().toStdString();
    return nullptr;
  }
  // The program trusts the backend's and the SIP server's test authorities from one file.
  QFile trusted(testRoot() + "/trusted.pem");
  if (!trusted.open(QIODevice::WriteOnly)) return nullptr;
  for (const QString& path : {backend.caPath(), certificates.caFile}) {
    QFile ca(path);
    if (!ca.open(QIODevice::ReadOnly)) return nullptr;
    trusted.write(ca.readAll() + "\n");
  }
  trusted.close();
  // The fixture's configuration, with the SIP server's port and the one file of trusted authorities.
  const bool configured = reconfigure([&](QJsonObject& settings) {
    settings["sip"] = QJsonObject{{"ws_host", "localhost"}, {"ws_port", 4443}};
    settings["extra_ca_certificates"] = trusted.fileName();
  });
  return configured ? std::move(kamailio) : nullptr;
}

bool EndToEnd::reconfigure(const std::function<void(QJsonObject&)>& change) {
  QFile config(testRoot() + "/config.json");
  if (!config.open(QIODevice::ReadOnly)) return false;
  QJsonObject settings = QJsonDocument::fromJson(config.readAll()).object();
  config.close();
  change(settings);
  if (!config.open(QIODevice::WriteOnly)) return false;
  config.write(QJsonDocument(settings).toJson());
  return true;
}

void EndToEnd::launchToFirstFrame() {
  ASSERT_EQ(tolvane_app_main(&context), 0);
  ASSERT_TRUE(eventually([&] { return firstFrames == 1; }));
}

void EndToEnd::launch() {
  launchToFirstFrame();
  // The routes open once the services are up, and the first page's own first steps run on its first frame.
  ASSERT_TRUE(eventually([&] { return !route().isEmpty(); }));
  bool drawn = false;
  Navigator::main()->afterNextFrame([&drawn] { drawn = true; });
  ASSERT_TRUE(eventually([&] { return drawn; }));
}

void EndToEnd::quit() {
  letRequestsEnd();
  Registry::instance().reset();
  window.reset();
  settle();
  makeWindow();
}

void EndToEnd::relaunch() {
  quit();
  launch();
}

QString EndToEnd::route() { return currentRoute(); }

bool EndToEnd::eventually(const std::function<bool()>& done) { return waitUntil(done, kPatienceMs); }

bool EndToEnd::eventuallyAsTimePasses(const std::function<bool()>& done) {
  // A request's time limit runs on the same clock: time stands still while the backend or the keyring has
  // work under way, so only the program's own waits are shortened.
  constexpr qint64 kStepMs = 50;
  return eventually([&] {
    if (done()) return true;
    auto* api = Registry::instance().find<ApiDatasource>();
    if ((!api || api->requestsInFlight() == 0) && KeychainBackend::jobsInFlight() == 0) clock->advance(kStepMs);
    return false;
  });
}

bool EndToEnd::reach(const QString& wanted, int ms) {
  return waitUntil([&] { return route() == wanted; }, ms);
}

void EndToEnd::settle() { settleEvents(); }

QString EndToEnd::runToEnd(QCoro::Task<> task) { return runToEnd(std::move(task), eventually); }

QString EndToEnd::runToEndAsTimePasses(QCoro::Task<> task) {
  return runToEnd(std::move(task), [this](const std::function<bool()>& done) { return eventuallyAsTimePasses(done); });
}

QString EndToEnd::runToEnd(QCoro::Task<> task, const std::function<bool(const std::function<bool()>&)>& wait) {
  std::optional<QString> outcome;
  // The task and the result travel as parameters: a coroutine lambda's captures would die with the closure.
  [](QCoro::Task<> work, std::optional<QString>& result) -> QCoro::Task<> {
    try {
      co_await std::move(work);
      result = QString();
    } catch (const DataException& e) {
      result = e.message();
    } catch (const std::exception& e) {
      result = QString::fromUtf8(e.what());
    }
  }(std::move(task), outcome);
  if (!wait([&] { return outcome.has_value(); })) {
    ADD_FAILURE() << "the task did not end";
    return QStringLiteral("did not end");
  }
  return *outcome;
}

void EndToEnd::shoot(const QString& name) {
  settleEvents();
  const QString folder = binaryPath("test_artifacts/screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(window->grab().save(folder + "/end_to_end_" + name + ".png"));
  const QStringList faults = layoutFaults(*window);
  EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << "\n" << faults.join('\n').toStdString();
}

void EndToEnd::toSignIn() {
  launch();
  ASSERT_TRUE(reach("/"));
  clock->advance(2000);
  ASSERT_TRUE(reach("/login"));
}

void EndToEnd::signIn(const QString& email, const QString& password) {
  auto* login = page<LoginScreen>();
  ASSERT_TRUE(login);
  login->emailField()->setText(email);
  login->passwordField()->setText(password);
  QTest::mouseClick(login->submitButton(), Qt::LeftButton, {}, QPoint(60, 24));
}

QString EndToEnd::toast() {
  auto t = Toast::current();
  return t ? t->title : QString();
}

}  // namespace tolvane::test
