// The whole application in this process, as the host starts it, against the backend double: the real start-up
// order, stores, REST client and screens. Screenshots of each screen go to
// <build>/test_artifacts/screenshots/end_to_end_*.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QWidget>

#include "core/clock.h"
#include "core/navigation/motion.h"
#include "core/navigation/navigator.h"
#include "core/routes/routes.h"
#include "doubles/backend/backend_double.h"
#include "host/api/host_context.h"
#include "support/test_environment.h"

extern "C" int tolvane_app_main(tolvane::host::HostContext* context);

using namespace tolvane;
using namespace tolvane::test;

namespace {

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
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
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    context.arguments = {"--config", path};
    context.window = &window;
    context.firstFrameDrawn = [this] {
      ++firstFrames;
      window.show();
    };
  }

  void launch() {
    ASSERT_EQ(tolvane_app_main(&context), 0);
    ASSERT_TRUE(waitUntil([&] { return firstFrames == 1; }));
  }
  QString route() { return currentRoute(); }
  bool reach(const QString& wanted, int ms = 10000) {
    return waitUntil([&] { return route() == wanted; }, ms);
  }
  void shoot(const QString& name) {
    waitUntil([] { return false; }, 50);
    const QString folder = binaryPath("test_artifacts/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + "/end_to_end_" + name + ".png"));
  }

  BackendDouble backend;
  ScopedVirtualClock clock;
  QWidget window;
  host::HostContext context;
  int firstFrames = 0;
};

}  // namespace

TEST_F(EndToEnd, FreshStartReachesSignInAfterTheSplash) {
  launch();
  EXPECT_TRUE(window.isVisible());
  ASSERT_TRUE(reach("/"));
  shoot("splash");
  clock->advance(1999);
  waitUntil([] { return false; }, 50);
  EXPECT_EQ(route(), "/");
  clock->advance(1);
  ASSERT_TRUE(reach("/login"));
  EXPECT_EQ(Navigator::main()->depth(), 1);
  shoot("login");
}
