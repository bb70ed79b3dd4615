/*
 * Creates the configuration directory in the test's home first, since QFile makes no directories,
 * then writes config.json there, replacing what an earlier call left.
 */
#include "host_config.h"

#include <QDir>
#include <QFile>

#include "support/test_environment.h"

namespace tolvane::test {

void writeHostConfig() {
  const QString dir = testRoot() + "/home/.config/tolvane";
  QDir().mkpath(dir);
  QFile f(dir + "/config.json");
  f.open(QIODevice::WriteOnly);
  f.write(R"({"backend_origin":"https://127.0.0.1:9","meetings_origin":"https://127.0.0.1:9",
              "media_origin":"https://127.0.0.1:9","sip":{"ws_host":"127.0.0.1"}})");
}

}  // namespace tolvane::test
