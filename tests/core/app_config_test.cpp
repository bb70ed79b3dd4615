/*
 * Checks how AppConfig finds its JSON file and turns it into settings. The loading tests mostly
 * write a body to disk and pass its path to load(), which gives no config and fills the error text
 * when the content will not do. The last test compares the path that locate() picks from its
 * arguments, the environment or the config folder.
 */
#include "core/config/app_config.h"
#include "support/test_environment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Overwrites the same file on each call. The destructor of f closes it on return, so the body is
// on disk before load() reads it.
QString writeConfig(const QByteArray& body) {
  const QString path = test::testRoot() + "/config.json";
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(body);
  return path;
}

}  // namespace

TEST(AppConfig, ReadsEveryAddressWithDefaultPorts) {
  QString error;
  const auto config = AppConfig::load(writeConfig(R"({
    "backend_origin": "https://api.example.test", "meetings_origin": "https://meet.example.test",
    "media_origin": "https://media.example.test", "sip": {"ws_host": "sip.example.test"},
    "turn": {"username": "u", "credential": "c"}, "firebase": {"api_key": "k", "project_id": "p"}})"),
                                      &error);
  ASSERT_TRUE(config) << error.toStdString();
  // The JSON names neither port nor a TURN host: the ports are defaults and the host falls back to
  // sip.ws_host.
  EXPECT_EQ(config->sipWsPort, 4443);
  EXPECT_EQ(config->turnHost, "sip.example.test");
  EXPECT_EQ(config->turnPort, 3478);
  EXPECT_EQ(config->firebase.projectId, "p");
}

TEST(AppConfig, MissingOrIncompleteFilesAreClearErrors) {
  const struct {
    QByteArray body;
    const char* mentions;
  } cases[] = {
      {"", "not a JSON object"},
      {"[1]", "not a JSON object"},
      {R"({"backend_origin":"http://plain.test"})", "backend_origin must be an https:// address"},
      {R"({"backend_origin":"https://a.test"})", "sip.ws_host is missing"},
      {R"({"backend_origin":"https://a.test","sip":{"ws_host":"h","ws_port":70000}})", "sip.ws_port"},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_FALSE(AppConfig::load(writeConfig(c.body), &error));
    EXPECT_TRUE(error.contains(c.mentions)) << error.toStdString();
  }
  QString error;
  EXPECT_FALSE(AppConfig::load(test::testRoot() + "/absent.json", &error));
  EXPECT_TRUE(error.contains("No configuration file"));
}

TEST(AppConfig, LocatesTheFileFromArgumentsEnvironmentOrConfigFolder) {
  EXPECT_EQ(AppConfig::locate({"--config", "/tmp/x.json"}), "/tmp/x.json");
  qputenv("TOLVANE_CONFIG", "/tmp/y.json");
  EXPECT_EQ(AppConfig::locate({}), "/tmp/y.json");
  // The variable would otherwise decide the next result too.
  qunsetenv("TOLVANE_CONFIG");
  EXPECT_EQ(AppConfig::locate({}), test::testRoot() + "/home/.config/tolvane/config.json");
}
