/*
 * Loads the data behind the recordings view and plays one recording at a time. fetchRecordings()
 * loads call records and the directory together, and recordings() filters the records on each call
 * instead of keeping a list of its own. togglePlay() sets currentKey and starting, resolves and
 * checks the address, then hands it to the player, whose signals move the observables on. A
 * completed or failed playback clears currentKey.
 */
#include "presentation/screens/home/recording/recording_controller.h"

#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "platform/media/gst_audio_player.h"
#include "presentation/screens/home/home_ports.h"
#include "presentation/screens/home/home_tabs.h"
#include "presentation/screens/nav/nav_controller.h"
#include "presentation/widgets/toast.h"
#include "services/media_url_policy.h"
#include "services/sip/cdr_service.h"

#include <QPointer>

namespace tolvane {

using std::chrono::milliseconds;

RecordingController::RecordingController(CdrService& records, std::unique_ptr<media::AudioPlayer> player)
    : records_(records), player_(std::move(player)) {
  connect(player_.get(), &media::AudioPlayer::stateChanged, this, &RecordingController::onPlayerState);
  connect(player_.get(), &media::AudioPlayer::durationChanged, this, [this](milliseconds d) { duration.set(d); });
  connect(player_.get(), &media::AudioPlayer::positionChanged, this, [this](milliseconds p) { position.set(p); });
  connect(player_.get(), &media::AudioPlayer::failed, this, &RecordingController::onStartFailed);
  fetchRecordings();
}

RecordingController::RecordingController()
    : RecordingController(CdrService::instance(),
                          std::make_unique<media::GstAudioPlayer>(AppConfig::current().extraCaCertificates)) {}

RecordingController::~RecordingController() {
  // Disconnects before stopping, so that a state change caused by stop() does not reach
  // onPlayerState().
  player_->disconnect(this);
  player_->stop();
}

QList<CdrModel> RecordingController::recordings() const {
  QList<CdrModel> shown;
  for (const CdrModel& record : records_.callRecords())
    if (record.hasRecording()) shown << record;
  return shown;
}

QCoro::Task<> RecordingController::fetchRecordings() {
  if (loading()) co_return;
  // The coroutine can outlive the controller while it waits, so no member is touched after the
  // awaits until this pointer has been checked.
  QPointer<RecordingController> self(this);
  loading.set(true);
  errorText.set(QString());
  // Both start here and run side by side.
  QCoro::Task<> recordsLoad = records_.refreshCdr();
  QCoro::Task<> directoryLoad = HomeNeighbours::current().ensureDirectoryLoaded();
  QString failure;
  co_await recordsLoad;
  try {
    co_await directoryLoad;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  // A directory error takes precedence; a records error is shown only when there is none.
  if (failure.isEmpty()) failure = records_.lastRefreshError();
  errorText.set(failure);
  loading.set(false);
}

// Record 42 with index 1 gives "42:1", so two recordings of one call stay distinct.
QString RecordingController::playKey(qint64 recordId, int index) {
  return QStringLiteral("%1:%2").arg(recordId).arg(index);
}

QUrl RecordingController::resolveRecordingUrl(const QString& stored, const AppConfig& config) {
  if (stored.startsWith(QLatin1String("http://")) || stored.startsWith(QLatin1String("https://"))) return QUrl(stored);
  if (stored.startsWith(QLatin1String("production/")) || stored.startsWith(QLatin1String("staging/"))) {
    QString origin = config.mediaOrigin;
    // Adds the slash only when the configured origin lacks one.
    if (!origin.endsWith('/')) origin += '/';
    return QUrl(origin + stored);
  }
  // Scheme, host and explicit port are kept and a path in backendOrigin is dropped. port() is -1
  // when none is given; with port 8443, "rec/a.wav" ends up as :8443/rec/a.wav after the host.
  const QUrl backend(config.backendOrigin);
  QString origin = backend.scheme() + QStringLiteral("://") + backend.host();
  if (backend.port() != -1) origin += QStringLiteral(":%1").arg(backend.port());
  return QUrl(origin + (stored.startsWith('/') ? stored : QStringLiteral("/") + stored));
}

// The same clock as home's voicemail player: a recording past the hour reads h:mm:ss, not its minutes alone.
QString RecordingController::formatDuration(milliseconds value) { return formatPlaybackDuration(value); }

void RecordingController::togglePlay(const CdrModel& record, int index) {
  // Records without an id cannot form a key, so they are not playable.
  if (index < 0 || index >= record.recordingUrls.size() || !record.id) return;
  const QString stored = record.recordingUrls[index];
  if (stored.trimmed().isEmpty()) return;
  const QString key = playKey(*record.id, index);
  if (currentKey() == key) {
    if (playing()) player_->pause();
    else if (!starting()) player_->resume();
    return;
  }
  if (currentKey()) player_->stop();
  playing.set(false);
  starting.set(true);
  // Set before play(): onStartFailed() ignores a failure while no key is set, which would leave
  // starting on and show no message.
  currentKey.set(key);
  position.set(milliseconds(0));
  duration.set(milliseconds(0));
  // Starting lasts until the player reports that it plays, or until it fails.
  try {
    const QUrl address = resolveRecordingUrl(stored);
    if (!isTrustedMediaUrl(address)) throw std::runtime_error("the address is not on a trusted media origin");
    player_->play(address);
  } catch (const std::exception& e) {
    onStartFailed(QString::fromUtf8(e.what()));
  }
}

void RecordingController::onPlayerState(media::PlayerState state) {
  playing.set(state == media::PlayerState::playing);
  if (state == media::PlayerState::playing) starting.set(false);
  if (state != media::PlayerState::completed) return;
  // With the key gone, the next tap on this recording starts it anew instead of resuming a
  // finished one.
  currentKey.set(std::nullopt);
  playing.set(false);
  starting.set(false);
  position.set(milliseconds(0));
}

void RecordingController::onStartFailed(const QString& reason) {
  // Reached from the player's failed signal and from togglePlay(); the first report clears the
  // key, so a repeat returns here without another log entry or toast.
  if (!currentKey()) return;
  logError(QStringLiteral("[Recording] Failed to play recording"), {.error = reason, .showStack = false});
  currentKey.set(std::nullopt);
  playing.set(false);
  starting.set(false);
  position.set(milliseconds(0));
  Toast::error(translate(QStringLiteral("Failed to play audio")));
}

void RecordingController::seekAudio(milliseconds value) { player_->seek(value); }

void RecordingController::openDrawer() {
  // Does nothing when no NavController is registered.
  if (auto* nav = Registry::instance().find<NavController>()) nav->toggleDrawer();
}

}  // namespace tolvane
