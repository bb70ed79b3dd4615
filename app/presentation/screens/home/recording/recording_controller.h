#pragma once

// The call recordings of the signed-in user: the engine's call records that carry recordings, and one
// player for them (one recording at a time). Serves both home's recordings tab and the "/recording"
// page; one instance for the active account.

#include "core/config/app_config.h"
#include "core/observable.h"
#include "models/cdr_model.h"
#include "platform/media/audio_player.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace tolvane {

class CdrService;

class RecordingController : public QObject {
  Q_OBJECT
 public:
  // Starts the first refresh without waiting for it.
  RecordingController(CdrService& records, std::unique_ptr<media::AudioPlayer> player);
  // The engine's call-record service, and a GStreamer player trusting the configured authorities.
  RecordingController();
  ~RecordingController() override;

  Observable<bool> loading{false};
  // The last refresh's failure; empty after one that succeeded.
  Observable<QString> errorText;
  // The play key of the recording loaded in the player.
  Observable<std::optional<QString>> currentKey;
  Observable<bool> starting{false};
  Observable<bool> playing{false};
  Observable<std::chrono::milliseconds> duration{std::chrono::milliseconds(0)};
  Observable<std::chrono::milliseconds> position{std::chrono::milliseconds(0)};

  CdrService& records() const { return records_; }
  // The call records with at least one recording, in the service's order.
  QList<CdrModel> recordings() const;

  // Single flight: a call while a refresh runs returns at once.
  QCoro::Task<> fetchRecordings();
  // Plays, pauses or resumes recording `index` of `record`; starting one stops the one that played.
  void togglePlay(const CdrModel& record, int index);
  void seekAudio(std::chrono::milliseconds position);
  void openDrawer();

  static QString playKey(qint64 recordId, int index);
  // Full addresses stay; object-store keys ("production/", "staging/") go to the media origin; anything
  // else is a path on the backend's origin.
  static QUrl resolveRecordingUrl(const QString& stored, const AppConfig& config = AppConfig::current());
  // mm:ss, and h:mm:ss from one hour.
  static QString formatDuration(std::chrono::milliseconds value);

 private:
  void onPlayerState(media::PlayerState state);
  void onStartFailed(const QString& reason);

  CdrService& records_;
  std::unique_ptr<media::AudioPlayer> player_;
};

}  // namespace tolvane
