// The profile pages against the backend double: the real account services over in-memory stores, recording
// stand-ins for the subsystems that follow the accounts, and a window with the program's root view, so the
// toasts, sheets and dialogs are the ones the program shows.
#pragma once

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "presentation/navigation/motion.h"
#include "core/registry.h"
#include "data_sources/api_datasource.h"
#include "doubles/backend/backend_double.h"
#include "presentation/root_view.h"
#include "presentation/widgets/toast.h"
#include "services/account_api_hooks.h"
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/session_neighbours.h"
#include "support/test_environment.h"
#include "support/seam_stand_ins.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

namespace tolvane::test {

inline QStringList* profileCalls = nullptr;

struct ProfileSip : test::StandInSipLanes {
  QCoro::Task<> syncLanes() override { co_return; }
  QCoro::Task<> registerAll() override { co_return; }
  QCoro::Task<> tearDownAll() override {
    if (profileCalls) *profileCalls << "sip.teardown";
    co_return;
  }
  // Writes the account id into the entry, as in "calls.release 101", or 0 when no id is given.
  QCoro::Task<> releaseForLogout(std::optional<qint64> id) override {
    if (profileCalls) *profileCalls << "calls.release " + QString::number(id.value_or(0));
    co_return;
  }
};

struct ProfileLines : test::StandInRealtimeLines {
  void syncWithAccountSessions() override {}
  void disconnectAccount(qint64 id) override {
    if (profileCalls) *profileCalls << "signedOut " + QString::number(id);
  }
  void disconnectAll() override {}
};

class ProfileFixture : public ::testing::Test {
 protected:
  // The stores and services go into the registry first, then the window is built with the root
  // view filling it. The registry owns what is put there, so `auth` is only borrowed. The API
  // client belongs to the fixture and the service holds a bare pointer to it.
  void SetUp() override {
    motion::setEnabled(false);
    ASSERT_TRUE(backend.ok()) << backend.error().toStdString();
    profileCalls = &calls;
    Registry& r = Registry::instance();
    r.put<CacheDatasource>(new CacheDatasource(testRoot() + "/store.json", std::make_unique<MemorySecureBackend>(secrets)),
                           {}, RegistryScope::Process);
    r.put<CacheRepository>(new CacheRepository(), {}, RegistryScope::Process);
    r.put<AccountSessionService>(new AccountSessionService(), {}, RegistryScope::Process);
    api = std::make_unique<ApiDatasource>(backend.config());
    auth = new AuthService(api.get(), nullptr, nullptr);
    r.put<AuthService>(auth, {}, RegistryScope::Process);
    r.put<SipLaneControl>(new ProfileSip, {}, RegistryScope::Process);
    r.put<RealtimeLines>(new ProfileLines, {}, RegistryScope::Process);
    installAccountApiHooks();
    window.resize(1000, 760);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    root = new RootView(&window);
    layout->addWidget(root);
    window.show();
  }
  void TearDown() override {
    settleEvents();
    Toast::clear();
    delete root;
    settleEvents();
    Registry::instance().reset();
    api.reset();
    profileCalls = nullptr;
  }

  // Blocks until the login has ended. A refused login throws out of here and so fails the test.
  void signIn(const char* email, const char* password) { awaitSync(auth->login(email, password)); }
  // Gives "title | message" of the current toast, or an empty string when there is none.
  QString toastText() {
    const auto t = Toast::current();
    return t ? t->title + QStringLiteral(" | ") + t->message : QString();
  }
  // The backend double looks requests up by path alone, so the method is filtered here: a GET of
  // the profile doesn't count as a PATCH.
  QList<Json> requests(const QString& method, const QString& path) {
    QList<Json> out;
    for (const Json& request : backend.requestsTo(path))
      if (request["method"] == method.toStdString()) out << request;
    return out;
  }

  BackendDouble backend;
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  std::unique_ptr<ApiDatasource> api;
  AuthService* auth = nullptr;
  QStringList calls;
  QWidget window;
  RootView* root = nullptr;
};

}  // namespace tolvane::test
