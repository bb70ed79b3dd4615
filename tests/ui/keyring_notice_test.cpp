// The notice for saved sign-ins the system keyring would not give back at start-up, over the real session
// service and a credential store that fails on demand.

#include "presentation/program/keyring_notice.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QWidget>
#include <memory>

#include "cache/await_sync.h"
#include "cache/cache_datasource.h"
#include "cache/cache_repository.h"
#include "cache/memory_secure_backend.h"
#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/overlay.h"
#include "presentation/widgets/toast.h"
#include "services/account_session_service.h"
#include "support/test_environment.h"

using namespace tolvane;
using namespace tolvane::test;

namespace {

UserModel account(qint64 id, const char* token) {
  return UserModel::fromJson(Json{{"id", id},
                                  {"organization_id", 100 + id},
                                  {"token", token},
                                  {"softphone_password", std::string("sip-") + token},
                                  {"name", "N"}});
}

class KeyringNotice : public ::testing::Test {
 protected:
  void SetUp() override {
    motion::setEnabled(false);
    window.resize(900, 600);
    Overlay::setMain(&overlay);
    path = testRoot() + QStringLiteral("/keyring_notice_store.json");
    QFile::remove(path);
    restart();
    awaitSync(service->addOrUpdateSession(account(7, "tok7")));
    awaitSync(service->addOrUpdateSession(account(3, "tok3")));
    awaitSync(service->setActiveUser(7));
  }
  void TearDown() override {
    service.reset();
    Toast::clear();
    Overlay::setMain(nullptr);
  }
  // A new process over what the last one stored, composed as the program is: the notice follows the service
  // before the start-up reads the stores.
  void restart() {
    service.reset();
    repo.reset();
    if (cache) cache->flush();
    cache = std::make_unique<CacheDatasource>(path, std::make_unique<MemorySecureBackend>(secrets));
    repo = std::make_unique<CacheRepository>(cache.get());
    service = std::make_unique<AccountSessionService>(cache.get(), repo.get());
    followKeyringState(*service);
  }
  bool noticeShown() const { return Toast::current() && Toast::current()->tag == kKeyringNoticeTag; }

  ScopedVirtualClock clock;
  QWidget window;
  QWidget page{&window};
  Overlay overlay{&window, &page};
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  QString path;
  std::unique_ptr<CacheDatasource> cache;
  std::unique_ptr<CacheRepository> repo;
  std::unique_ptr<AccountSessionService> service;
};

}  // namespace

TEST_F(KeyringNotice, AReadableKeyringShowsNothing) {
  Toast::clear();
  restart();
  awaitSync(service->bootstrapFromStorage());
  EXPECT_EQ(service->session(3)->apiToken, "tok3");
  EXPECT_FALSE(service->secretsUnread.value());
  EXPECT_FALSE(Toast::current());
}

// Locked (the unlock prompt refused or timed out) or no keyring service: both reach the program as a read
// that fails.
TEST_F(KeyringNotice, AnUnreadableKeyringIsToldUntilItIsReadAfterAll) {
  Toast::clear();
  restart();
  secrets->failAll = true;
  awaitSync(service->bootstrapFromStorage());
  EXPECT_TRUE(service->secretsUnread.value());
  ASSERT_TRUE(noticeShown());
  const Toast::Snapshot notice = *Toast::current();
  EXPECT_EQ(notice.variant, ToastVariant::warning);
  EXPECT_FALSE(notice.durationMs);  // it lasts as long as the state does
  EXPECT_TRUE(notice.title.contains(QStringLiteral("sign-in")));
  for (const char* words : {"keyring", "Login", "Unlock", "lost"})
    EXPECT_TRUE(notice.message.contains(QLatin1String(words))) << words;
  clock->advance(600'000);
  EXPECT_TRUE(noticeShown());

  // Still locked: the change fails and the notice stays.
  EXPECT_ANY_THROW(awaitSync(service->setActiveUser(3)));
  EXPECT_TRUE(noticeShown());

  // Unlocked: the next change reads the secrets first, and the notice goes.
  secrets->failAll = false;
  awaitSync(service->setActiveUser(3));
  EXPECT_EQ(service->session(7)->apiToken, "tok7");
  EXPECT_FALSE(service->secretsUnread.value());
  EXPECT_FALSE(Toast::current());

  // Another reading of the stores that finds the keyring readable clears it as well.
  secrets->failAll = true;
  awaitSync(service->bootstrapFromStorage());
  ASSERT_TRUE(noticeShown());
  secrets->failAll = false;
  awaitSync(service->bootstrapFromStorage());
  EXPECT_FALSE(Toast::current());
}

TEST_F(KeyringNotice, ItNeverHidesAnotherToast) {
  Toast::clear();
  restart();
  secrets->failAll = true;
  awaitSync(service->bootstrapFromStorage());
  ASSERT_TRUE(noticeShown());
  Toast::error(QStringLiteral("Could not change your status"));
  secrets->failAll = false;
  awaitSync(service->setActiveUser(3));
  ASSERT_TRUE(Toast::current());
  EXPECT_EQ(Toast::current()->title, QStringLiteral("Could not change your status"));
}
