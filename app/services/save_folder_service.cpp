/*
 * Keeps the user's choice of save folder in the key-value store and mirrors it in observables.
 * load publishes the stored path or the default once, while pickFolder and resetToDefault change
 * the choice and share the busy flag so that they never overlap. A picked folder is created if
 * needed and probed before the store is touched, and the observables follow only after the store
 * has accepted it. resolveSaveDirectory reads the store directly, so it does not depend on load.
 */
#include "services/save_folder_service.h"

#include "cache/cache_datasource.h"
#include "core/clock.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "core/utils/toast_presenter.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <stdexcept>

namespace tolvane {
namespace {

const QString kPath = QString::fromLatin1(SaveFolderService::kPathKey);
const QString kBookmark = QString::fromLatin1(SaveFolderService::kBookmarkKey);

[[noreturn]] void cannotOpen() { throw std::runtime_error("Could not open save folder"); }

void prepareFolder(const QString& path) {
  QDir dir(path);
  if (!dir.exists()) QDir().mkpath(path);
  // This one check covers both a failed mkpath and a path that names an ordinary file.
  if (!QFileInfo(path).isDir()) cannotOpen();
}

// Writes and removes a probe file; throws with the write's error when the folder refuses it.
void testWritable(const QString& folder) {
  const QString probe = QDir(folder).filePath(QStringLiteral(".tolvane_write_test_") +
                                              QString::number(epochNowMs() * 1000));
  QFile file(probe);
  // NewOnly makes the open fail if the name already exists, so the probe never overwrites a file.
  const bool created = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
  // The flush matters because the write may only reach Qt's buffer; a full disk can show up first
  // when the data is pushed out.
  bool ok = created && file.write("ok") == 2 && file.flush();
  // Taken before close, which resets the error text.
  const QString error = file.errorString();
  file.close();
  // Only a file this probe created is removed.
  if (created) QFile::remove(probe);
  if (!ok) throw std::runtime_error(error.toStdString());
}

// "/home/a/Docs/" is cleaned to "/home/a/Docs" and gives "Docs"; the root has no last segment, so
// the path itself is returned.
QString lastSegment(const QString& path) {
  const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
  return name.isEmpty() ? path : name;
}

}  // namespace

FolderChooser& FolderChooser::current() { return Registry::instance().service<FolderChooser>(); }

QCoro::Task<std::optional<QString>> FolderChooser::chooseFolder(QString title, QString startFolder) {
  // Deleted here, not on close: the awaited signal arrives on a later turn of the event loop, and a dialog
  // deleted before then would take the choice with it and leave this waiting for good.
  QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title, startFolder.isEmpty() ? QDir::homePath() : startFolder);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  // open returns at once, and the coroutine resumes when finished reports the user's answer.
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  // A dialog destroyed by something else during the wait counts as a cancelled choice.
  if (!dialog) co_return std::nullopt;
  // The selection is read before the deletion is scheduled, and the deletion comes before the
  // result check so that a cancelled dialog is released too.
  const QStringList folders = dialog->selectedFiles();
  dialog->deleteLater();
  if (result != QDialog::Accepted || folders.isEmpty()) co_return std::nullopt;
  co_return folders.first();
}

SaveFolderService::SaveFolderService() = default;
SaveFolderService::SaveFolderService(CacheDatasource* datasource) : datasource_(datasource) {}

SaveFolderService& SaveFolderService::instance() { return Registry::instance().service<SaveFolderService>(); }

CacheDatasource& SaveFolderService::store() const { return datasource_ ? *datasource_ : CacheDatasource::instance(); }

// A value that is missing, not text or blank after trimming means that no folder was chosen.
std::optional<QString> SaveFolderService::storedPath() const {
  const auto value = store().readLogged(kPath);
  if (!value || !value->is_string()) return std::nullopt;
  const QString path = QString::fromStdString(value->get<std::string>()).trimmed();
  return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

bool SaveFolderService::usesCustomFolder() const { return customPath.value() && !customPath.value()->isEmpty(); }

void SaveFolderService::publish(const QString& path) {
  displayPath.set(path);
  displayName.set(lastSegment(path));
}

QCoro::Task<QString> SaveFolderService::defaultDirectory() {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  // Qt returns an empty path when it cannot determine a location; the documents folder is then
  // used.
  if (!downloads.isEmpty()) co_return downloads;
  co_return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QCoro::Task<void> SaveFolderService::publishDefault() {
  try {
    const QString path = co_await defaultDirectory();
    // A pick that finished meanwhile stays in effect.
    if (storedPath()) co_return;
    customPath.set(std::nullopt);
    publish(path);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[SaveFolder] default path failed"), {.error = QString::fromUtf8(e.what()), .showStack = false});
  }
}

void SaveFolderService::load() {
  // The flag is set before any work, so repeated calls do not publish again.
  if (loaded_) return;
  loaded_ = true;
  const auto path = storedPath();
  customPath.set(path);
  if (path) {
    publish(*path);
  } else {
    // Not awaited: load returns without depending on the default being published, and
    // publishDefault logs its own failures.
    publishDefault();
  }
}

QCoro::Task<QString> SaveFolderService::resolveSaveDirectory() {
  const auto stored = storedPath();
  QString folder;
  if (stored) folder = *stored; else folder = co_await defaultDirectory();
  // Done on every call, because the folder may have been removed since it was picked.
  prepareFolder(folder);
  co_return folder;
}

QCoro::Task<void> SaveFolderService::pickFolder() {
  // No suspension lies between this test and the set below, so a second call on the same thread
  // cannot slip in. It returns without any message.
  if (busy.value()) co_return;
  busy.set(true);
  try {
    QString start = displayPath.value();
    // displayPath is still empty if nothing has been published, so the dialog then starts in the
    // default folder.
    if (start.trimmed().isEmpty()) start = co_await defaultDirectory();
    const QString title = translate(QStringLiteral("saveFilesTo"));
    const auto chosen = co_await FolderChooser::current().chooseFolder(title, start);
    if (chosen) {
      const QString path = chosen->trimmed();
      if (path.isEmpty() || path == QLatin1String("/")) cannotOpen();
      // The folder must exist before the probe can be written. Both steps precede any store
      // change, so a refused folder leaves the earlier choice in force.
      prepareFolder(path);
      testWritable(path);

      // Both old values are read before the first change, since the rollback below needs them.
      const auto previousPath = store().read(kPath);
      const auto previousBookmark = store().read(kBookmark);
      try {
        store().removeLogged(kBookmark);
        store().writeLogged(kPath, path.toStdString());
      } catch (...) {
        // Puts the store back as it was: an old path is rewritten, and a key that had none is
        // removed. The bookmark returns only if it was non-empty text. The rethrow then leads to
        // the log entry and the toast.
        if (previousPath) store().writeLogged(kPath, *previousPath); else store().removeLogged(kPath);
        const bool bookmarkText = previousBookmark && previousBookmark->is_string() &&
                                  !previousBookmark->get<std::string>().empty();
        if (bookmarkText) store().writeLogged(kBookmark, *previousBookmark); else store().removeLogged(kBookmark);
        throw;
      }
      // Reached only once the store has taken the path, so the page does not show a choice that
      // was not saved.
      customPath.set(path);
      publish(path);
    }
  } catch (const std::exception& e) {
    logError(QStringLiteral("[SaveFolder] pick failed"), {.error = QString::fromUtf8(e.what()), .showStack = false});
    ToastPresenter::current().error(translate(QStringLiteral("couldNotUseSaveFolder")));
  }
  // Runs after a cancelled dialog, a saved choice and a logged failure alike; without it later
  // picks and resets would return at once.
  busy.set(false);
}

QCoro::Task<void> SaveFolderService::resetToDefault() {
  if (busy.value()) co_return;
  busy.set(true);
  try {
    // The path must go before publishDefault runs, because that method returns without publishing
    // while storedPath still finds one.
    store().removeLogged(kPath);
    store().removeLogged(kBookmark);
    customPath.set(std::nullopt);
    co_await publishDefault();
  } catch (const std::exception& e) {
    logError(QStringLiteral("[SaveFolder] reset failed"), {.error = QString::fromUtf8(e.what()), .showStack = false});
    ToastPresenter::current().error(translate(QStringLiteral("couldNotUseSaveFolder")));
  }
  busy.set(false);
}

}  // namespace tolvane
