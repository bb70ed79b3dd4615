#pragma once

// Where the documents the user saves are written: the Downloads folder, or a folder the user picked and
// that passed a write test. The choice lives in the key-value store; the published path and name feed the
// preferences page.

#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace tolvane {

class CacheDatasource;

// The operating system's folder chooser, behind a seam so tests can answer for the user.
class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  static FolderChooser& current();
  // The chosen folder, or none when the user cancelled. Never blocks the event loop.
  virtual QCoro::Task<std::optional<QString>> chooseFolder(QString title, QString startFolder);
};

class SaveFolderService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kPathKey = "save_folder_path";
  static constexpr const char* kBookmarkKey = "save_folder_bookmark";

  SaveFolderService();
  explicit SaveFolderService(CacheDatasource* datasource);
  static SaveFolderService& instance();

  Observable<std::optional<QString>> customPath;
  Observable<QString> displayPath;
  Observable<QString> displayName;
  Observable<bool> busy{false};
  bool loaded() const { return loaded_; }

  void load();
  QCoro::Task<QString> defaultDirectory();
  // The folder to write into, created when missing; throws std::runtime_error when it cannot be.
  QCoro::Task<QString> resolveSaveDirectory();
  bool usesCustomFolder() const;
  QCoro::Task<void> pickFolder();
  QCoro::Task<void> resetToDefault();

 private:
  CacheDatasource& store() const;
  std::optional<QString> storedPath() const;
  void publish(const QString& path);
  QCoro::Task<void> publishDefault();

  CacheDatasource* datasource_ = nullptr;
  bool loaded_ = false;
};

}  // namespace tolvane
