#pragma once

// What the engine's unit tests share: a configuration naming a voice host, the stores in memory, the
// virtual clock, scripted user agents in place of the stack's, and the log as the lanes write it.

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "core/config/app_config.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "models/user_model.h"
#include "scripted_agent.h"
#include "support/test_environment.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tolvane::test {

inline UserModel sipAccount(qint64 id, const QString& orgCode, const QString& extension, const QString& password) {
  Json json{{"id", id},
            {"organization_id", 7},
            {"token", "tok-" + std::to_string(id)},
            {"name", "Account " + std::to_string(id)},
            {"email", std::to_string(id) + "@example.test"},
            {"extension_route", extension.toStdString()},
            {"softphone_password", password.toStdString()}};
  if (!orgCode.isNull()) json["organization"] = Json{{"id", 7}, {"name", "Org"}, {"code", orgCode.toStdString()}};
  return UserModel::fromJson(json);
}

// A dialog list as the account's dialog subscription delivers it, around the given <dialog> elements.
inline QString dialogInfo(const QString& dialogs) {
  return QStringLiteral(R"(<?xml version="1.0"?><dialog-info xmlns="urn:ietf:params:xml:ns:dialog-info">%1</dialog-info>)")
      .arg(dialogs);
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppConfig config;
    config.sipWsHost = QStringLiteral("voice.test");
    config.turnUsername = QStringLiteral("turn-user");
    config.turnCredential = QStringLiteral("turn-credential");
    AppConfig::setCurrent(config);
    setLogListener([this](const LogEvent& e) { events << e.message; });
    auto& r = Registry::instance();
    r.put<CacheDatasource>(new CacheDatasource(testRoot() + "/store.json", std::make_unique<MemorySecureBackend>(secrets)),
                           {}, RegistryScope::Process);
    r.put<CacheRepository>(new CacheRepository(), {}, RegistryScope::Process);
  }
  void TearDown() override {
    setLogListener(nullptr);
    Registry::instance().reset();
  }

  // Lets queued resumptions run; nothing here waits for real time to pass.
  static void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }
  void advance(qint64 ms) {
    clock->advance(ms);
    settle();
  }
  bool logged(const QString& text) const {
    return std::any_of(events.begin(), events.end(), [&](const QString& e) { return e.contains(text); });
  }
  // The delays of "Scheduling reconnect in <n>ms", in order.
  QList<int> reconnectDelays() const {
    static const QRegularExpression pattern(QStringLiteral("Scheduling reconnect in (\\d+)ms"));
    QList<int> delays;
    for (const QString& e : events)
      if (auto m = pattern.match(e); m.hasMatch()) delays << m.captured(1).toInt();
    return delays;
  }

  ScopedVirtualClock clock;
  ScriptedAgents agents;
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  QStringList events;
};

}  // namespace tolvane::test
