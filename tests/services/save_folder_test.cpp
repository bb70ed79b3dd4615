/*
 * Exercises the choice of the folder that files are saved to: the default, picking, cancelling,
 * resetting and refusal of unusable folders. A scripted chooser supplies the user's answer and a
 * recording toast presenter collects the error titles, both reached through the registry. The
 * service works over a cache with an in-memory secret store, so the tests compare what it shows
 * with what it has stored under its keys. Loading is started without being awaited, so tests that
 * load first wait for a display path to appear.
 */
#include "cache/cache_datasource.h"
#include "cache/await_sync.h"
#include "cache/memory_secure_backend.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "services/save_folder_service.h"
#include "support/seam_stand_ins.h"
#include "support/test_environment.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

class RecordingToasts : public tolvane::test::StandInToasts {
 public:
  // Keeps the title alone; the second text is dropped.
  void error(const QString& title, const QString&) override { errors << title; }
  QStringList errors;
};

class ScriptedChooser : public FolderChooser {
 public:
  // Records the title and the starting folder as one string, then replies at once with the preset
  // answer; an empty optional stands for a cancelled dialog.
  QCoro::Task<std::optional<QString>> chooseFolder(QString title, QString start) override {
    asked << title + QStringLiteral(" @ ") + start;
    co_return answer;
  }
  std::optional<QString> answer;
  QStringList asked;
};

// A folder nobody can write into, root included: a read-only bind mount in this test's own mount namespace.
bool makeReadOnly(const QString& path) {
  // Permission bits are enough for an ordinary user, but root ignores them and needs the mount.
  if (geteuid() != 0) return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const QByteArray p = QFile::encodeName(path);
  // The order matters: the private namespace comes first, then propagation is turned off so that
  // the mounts stay inside it. Binding the folder onto itself makes it a mount point, which can
  // then be remounted read-only without touching the rest of the file system. The first failing
  // step ends the chain with false.
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, p.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

class SaveFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogSink([](const QString&) {});
    cache = std::make_unique<CacheDatasource>(testRoot() + QStringLiteral("/store.json"),
                                              std::make_unique<MemorySecureBackend>(std::make_shared<MemorySecrets>()));
    toasts = new RecordingToasts;
    chooser = new ScriptedChooser;
    Registry::instance().put<ToastPresenter>(toasts, {}, RegistryScope::Process);
    Registry::instance().put<FolderChooser>(chooser, {}, RegistryScope::Process);
    service = std::make_unique<SaveFolderService>(cache.get());
    downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  }
  void TearDown() override {
    // The service goes while the registry and the cache it was given still exist.
    service.reset();
    Registry::instance().reset();
    setLogSink(nullptr);
  }
  void waitLoaded() { ASSERT_TRUE(waitUntil([&] { return !service->displayPath.value().isEmpty(); })); }

  std::unique_ptr<CacheDatasource> cache;
  std::unique_ptr<SaveFolderService> service;
  RecordingToasts* toasts = nullptr;
  ScriptedChooser* chooser = nullptr;
  QString downloads;
};

}  // namespace

TEST_F(SaveFolder, AFreshInstallUsesDownloads) {
  // A stored path of blanks counts as no choice.
  cache->write("save_folder_path", "   ");
  service->load();
  waitLoaded();
  EXPECT_EQ(service->displayPath.value(), downloads);
  EXPECT_EQ(service->displayName.value(), QStringLiteral("Downloads"));
  EXPECT_FALSE(service->usesCustomFolder());
  EXPECT_EQ(awaitSync(service->resolveSaveDirectory()), downloads);
  EXPECT_TRUE(QDir(downloads).exists());
}

TEST_F(SaveFolder, PickingCreatesAndAdoptsTheFolderAndResetForgetsIt) {
  service->load();
  waitLoaded();
  const QString picked = testRoot() + QStringLiteral("/new/nested/Saved");
  // The trailing blanks must be trimmed before the missing nested folders are created, or the
  // stored path would differ from the picked one.
  chooser->answer = picked + QStringLiteral("  ");
  awaitSync(service->pickFolder());
  EXPECT_EQ(chooser->asked, QStringList{QStringLiteral("Save files to @ ") + downloads});
  EXPECT_EQ(service->customPath.value(), picked);
  EXPECT_EQ(service->displayName.value(), QStringLiteral("Saved"));
  EXPECT_TRUE(service->usesCustomFolder());
  EXPECT_EQ(cache->read("save_folder_path"), Json(picked.toStdString()));
  // Hidden entries are listed too, so nothing may be left behind in the adopted folder.
  EXPECT_TRUE(QDir(picked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(toasts->errors.isEmpty());
  EXPECT_FALSE(service->busy.value());

  // Written by hand, so that the reset can be seen to remove this key along with the path.
  cache->write("save_folder_bookmark", "grant");
  awaitSync(service->resetToDefault());
  EXPECT_FALSE(cache->read("save_folder_path"));
  EXPECT_FALSE(cache->read("save_folder_bookmark"));
  EXPECT_EQ(service->displayPath.value(), downloads);
  EXPECT_FALSE(service->usesCustomFolder());
}

TEST_F(SaveFolder, CancellingChangesNothing) {
  service->load();
  waitLoaded();
  // No answer is a silent cancel, unlike the blank string in the next test, which raises an error
  // toast.
  chooser->answer = std::nullopt;
  awaitSync(service->pickFolder());
  EXPECT_TRUE(toasts->errors.isEmpty());
  EXPECT_FALSE(cache->read("save_folder_path"));
  EXPECT_EQ(service->displayPath.value(), downloads);
}

TEST_F(SaveFolder, UnusableFoldersAreRefusedAndThePreviousChoiceStays) {
  const QString good = testRoot() + QStringLiteral("/good");
  chooser->answer = good;
  awaitSync(service->pickFolder());
  ASSERT_EQ(service->customPath.value(), good);

  const QString readOnly = testRoot() + QStringLiteral("/readonly");
  QDir().mkpath(readOnly);
  ASSERT_TRUE(makeReadOnly(readOnly));
  // A plain file serves two cases: it is not a folder itself, and no folder can be created below
  // it.
  QFile blocker(testRoot() + QStringLiteral("/a-file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  for (const QString& bad : {readOnly, QStringLiteral("/"), QStringLiteral("   "), blocker.fileName(),
                             blocker.fileName() + QStringLiteral("/below")}) {
    // Cleared for each case, so the comparison demands exactly one toast per refused folder.
    toasts->errors.clear();
    chooser->answer = bad;
    awaitSync(service->pickFolder());
    EXPECT_EQ(toasts->errors, QStringList{QStringLiteral("Couldn't use that folder")}) << bad.toStdString();
    EXPECT_EQ(service->customPath.value(), good);
    EXPECT_EQ(cache->read("save_folder_path"), Json(good.toStdString()));
    EXPECT_FALSE(service->busy.value());
  }
  EXPECT_TRUE(QDir(readOnly).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}
