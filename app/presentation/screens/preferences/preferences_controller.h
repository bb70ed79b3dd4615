#pragma once

// The preferences page's state and actions: what the backend lets the desktop show, the saved voicemail
// preferences of the active office, the greeting player, and one PATCH per change whose reply becomes the
// new state. A fresh instance for every opening of the page; it reloads in place when the office changes.

#include "core/observable.h"
#include "models/preferences_model.h"
#include "models/user_model.h"
#include "platform/media/audio_player.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tolvane {

class PreferencesService;
class SaveFolderService;

// The operating system's file chooser for a greeting, behind a seam so tests can answer for the user.
class GreetingFilePicker {
 public:
  virtual ~GreetingFilePicker() = default;
  static GreetingFilePicker& current();
  // The chosen audio file's path, or none when the user cancelled. Never blocks the event loop.
  virtual QCoro::Task<std::optional<QString>> pickAudioFile();
};

class PreferencesController : public QObject {
  Q_OBJECT
 public:
  // Starts the save-folder service and the first load.
  PreferencesController(PreferencesService& service, Observable<std::optional<UserModel>>& user,
                        SaveFolderService& saveFolder, std::unique_ptr<media::AudioPlayer> player);
  // The process's services and a GStreamer player trusting the configured authorities.
  PreferencesController();
  ~PreferencesController() override;

  Observable<bool> isLoading{true};
  Observable<QString> errorText;
  Observable<std::optional<VisibleSettings>> visibleSettings;
  Observable<std::optional<SavedPreferences>> savedPreferences;
  Observable<QString> selectedModule;
  Observable<bool> isGreetingPlaying{false};
  Observable<bool> isGreetingBusy{false};
  Observable<bool> isSavingToText{false};
  Observable<bool> isSavingList{false};

  static constexpr const char* kFilesModule = "files";
  // The backend's drawable modules followed by "files".
  QStringList modules() const;
  // The user's offices count and the name the office note shows.
  int officeCount() const;
  QString activeOfficeName() const;
  SaveFolderService& saveFolder() const { return saveFolder_; }

  QCoro::Task<> load();
  void selectModule(const QString& module);
  QCoro::Task<> setVoicemailToText(bool wanted);
  QCoro::Task<> pickGreeting();
  QCoro::Task<> removeGreeting();
  void toggleGreetingPlayback();
  void stopGreeting();
  QCoro::Task<QList<VoicemailColleague>> loadColleagues();
  // Both throw when the save failed, after the error toast.
  QCoro::Task<> saveDistributionLists(QList<qint64> ids);
  QCoro::Task<> saveSharedEmails(QStringList addresses);

 private:
  void ensureModule();
  void applySaved(const SavedPreferences& next);
  // Applies what a greeting's upload or removal saved, or shows its failure; the greeting is then no longer busy.
  QCoro::Task<> applyGreetingChange(QCoro::Task<SavedPreferences> change);
  void refreshVoicemailSurfaces();
  void onUserChanged();
  QCoro::Task<> saveList(Json body);

  PreferencesService& service_;
  Observable<std::optional<UserModel>>& user_;
  SaveFolderService& saveFolder_;
  std::unique_ptr<media::AudioPlayer> player_;
  std::optional<qint64> lastOfficeId_;
  int toTextRequestSeq_ = 0;
  int loadSeq_ = 0;
};

}  // namespace tolvane
