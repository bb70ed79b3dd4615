/*
 * Loads the settings the backend wants shown together with the saved voicemail preferences,
 * publishes both as observables, and turns user actions into service calls whose replies become
 * the new state. Successful replies all pass through applySaved, which stops playback when the
 * greeting's address changed. A coroutine can outlive the controller, so those that touch members
 * after a co_await check a QPointer first. Sequence numbers drop overtaken replies, while busy
 * flags keep a second change of the same kind from starting.
 */
#include "presentation/screens/preferences/preferences_controller.h"

#include "core/config/app_config.h"
#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "platform/media/gst_audio_player.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/screens/contact_details/contact_details_controller.h"
#include "presentation/screens/home/home_controller.h"
#include "presentation/screens/home/recording/recording_controller.h"
#include "presentation/widgets/toast.h"
#include "services/authentication_service.h"
#include "services/media_url_policy.h"
#include "services/preferences_service.h"
#include "services/save_folder_service.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <qcorosignal.h>

namespace tolvane {
namespace {

// The user text of a failure: the backend's or the service's own message, else the failure's text.
void showSaveFailure(const QString& message) {
  Toast::error(translate(QStringLiteral("couldNotSavePreference")), message);
}

// No user and a user without an active office both give nullopt, so onUserChanged sees no change
// of office between those two.
std::optional<qint64> officeOf(const std::optional<UserModel>& user) {
  return user ? user->activeOfficeId : std::nullopt;
}

std::optional<QString> greetingUrl(const std::optional<SavedPreferences>& saved) {
  if (!saved || !saved->voicemailGreeting) return std::nullopt;
  return saved->voicemailGreeting->url;
}

}  // namespace

GreetingFilePicker& GreetingFilePicker::current() { return Registry::instance().service<GreetingFilePicker>(); }

QCoro::Task<std::optional<QString>> GreetingFilePicker::pickAudioFile() {
  // Deleted here, not on close: the awaited signal arrives on a later turn of the event loop, and a dialog
  // deleted before then would take the choice with it and leave this waiting for good.
  QPointer<QFileDialog> dialog = new QFileDialog(nullptr, translate(QStringLiteral("upload")), QDir::homePath());
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(QStringLiteral("Audio (*.mp3 *.wav *.ogg *.m4a *.webm *.MP3 *.WAV *.OGG *.M4A *.WEBM)"));
  // open() returns at once, whereas exec() would run a nested event loop inside this coroutine.
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  if (!dialog) co_return std::nullopt;
  const QStringList files = dialog->selectedFiles();
  dialog->deleteLater();
  // The result is tested as well as the list, because a cancelled dialog can still report a
  // selected file.
  if (result != QDialog::Accepted || files.isEmpty()) co_return std::nullopt;
  co_return files.first();
}

PreferencesController::PreferencesController(PreferencesService& service, Observable<std::optional<UserModel>>& user,
                                             SaveFolderService& saveFolder, std::unique_ptr<media::AudioPlayer> player)
    : service_(service), user_(user), saveFolder_(saveFolder), player_(std::move(player)) {
  saveFolder_.load();
  connect(player_.get(), &media::AudioPlayer::stateChanged, this,
          [this](media::PlayerState state) { isGreetingPlaying.set(state == media::PlayerState::playing); });
  connect(player_.get(), &media::AudioPlayer::failed, this, [this](const QString& reason) {
    logError(QStringLiteral("[Preferences] Greeting playback failed"), {.error = reason, .showStack = false});
    isGreetingPlaying.set(false);
    Toast::error(translate(QStringLiteral("Failed to play audio")));
  });
  // Recorded before the watch starts, so a user update that keeps the same office does not cause a
  // second load.
  lastOfficeId_ = officeOf(user_());
  watch(&user_, this, [this] { onUserChanged(); });
  // The returned task is dropped on purpose: a QCoro task starts running when called and carries
  // on without its handle.
  load();
}

PreferencesController::PreferencesController()
    : PreferencesController(PreferencesService::instance(), AuthService::instance().user, SaveFolderService::instance(),
                            std::make_unique<media::GstAudioPlayer>(AppConfig::current().extraCaCertificates)) {}

PreferencesController::~PreferencesController() {
  // Disconnected first, because stopping can emit stateChanged, and its handler would notify
  // watchers while the controller is being destroyed.
  player_->disconnect(this);
  player_->stop();
}

// "files" is appended even when no settings are loaded, so the list is never empty. ensureModule
// and the screen both call first() on it and rely on that.
QStringList PreferencesController::modules() const {
  QStringList list = visibleSettings() ? visibleSettings()->renderableModules() : QStringList();
  list << QString::fromLatin1(kFilesModule);
  return list;
}

int PreferencesController::officeCount() const { return user_() ? int(user_()->offices.size()) : 0; }

QString PreferencesController::activeOfficeName() const {
  const std::optional<OfficeModel> office = user_() ? user_()->activeOffice() : std::nullopt;
  const QString name = office ? office->name.trimmed() : QString();
  return name.isEmpty() ? translate(QStringLiteral("thisOffice")) : name;
}

// Runs on every change of the user but acts only on a change of office: 7 to 7 returns early, 7 to
// 9 stops the greeting and reloads.
void PreferencesController::onUserChanged() {
  const std::optional<qint64> office = officeOf(user_());
  if (office == lastOfficeId_) return;
  lastOfficeId_ = office;
  stopGreeting();
  load();
}

QCoro::Task<> PreferencesController::load() {
  QPointer<PreferencesController> self(this);
  // Only the newest load may show its result: an older one may belong to the office the user just left.
  const int seq = ++loadSeq_;
  isLoading.set(true);
  errorText.set(QString());
  // Both requests are started before either is awaited, so they overlap and the wait is about as
  // long as the slower one.
  QCoro::Task<VisibleSettings> visibleRequest = service_.fetchVisibleSettings();
  QCoro::Task<SavedPreferences> savedRequest = service_.fetchPreferences();
  std::optional<VisibleSettings> visible;
  std::optional<SavedPreferences> saved;
  QString failure;
  try {
    visible = co_await std::move(visibleRequest);
  } catch (const std::exception& e) {
    failure = dataMessageOr(e, translate(QStringLiteral("couldNotLoadPreferences")));
  }
  try {
    saved = co_await std::move(savedRequest);
  } catch (const std::exception& e) {
    // The first failure keeps its message; a second one is reported only when the visible settings
    // arrived.
    if (failure.isEmpty()) failure = dataMessageOr(e, translate(QStringLiteral("couldNotLoadPreferences")));
  }
  // If load 1 is still waiting when an office change starts load 2, loadSeq_ is 2 and load 1
  // leaves here. It must not clear isLoading, which now belongs to load 2.
  if (!self || seq != loadSeq_) co_return;
  if (visible && saved) {
    visibleSettings.set(std::move(visible));
    applySaved(*saved);
    ensureModule();
  } else {
    // One good reply is not enough. Both values are emptied, so modules() shrinks to "files" and
    // the selection follows it.
    errorText.set(failure);
    visibleSettings.set(std::nullopt);
    savedPreferences.set(std::nullopt);
    ensureModule();
  }
  // Cleared last, because the screen draws nothing while loading and should find the new state
  // complete.
  isLoading.set(false);
}

void PreferencesController::ensureModule() {
  const QStringList list = modules();
  if (!list.contains(selectedModule())) selectedModule.set(list.first());
}

void PreferencesController::selectModule(const QString& module) {
  if (module != selectedModule() && module != QLatin1String("voicemail")) stopGreeting();
  selectedModule.set(module);
}

// Compares the address before and after the swap, so saving the voicemail-to-text switch leaves a
// playing greeting alone while a replaced or removed one is stopped.
void PreferencesController::applySaved(const SavedPreferences& next) {
  const std::optional<QString> before = greetingUrl(savedPreferences());
  savedPreferences.set(next);
  if (before != greetingUrl(savedPreferences())) stopGreeting();
}

QCoro::Task<> PreferencesController::setVoicemailToText(bool wanted) {
  if (!savedPreferences() || isSavingToText()) co_return;
  QPointer<PreferencesController> self(this);
  const bool previous = savedPreferences()->voicemailToText;
  const int seq = ++toTextRequestSeq_;
  isSavingToText.set(true);
  // Shown before the backend answers; the reply then replaces it, or the catch below puts the old
  // value back.
  savedPreferences.set(savedPreferences()->copyWith(wanted));
  Json body = Json::object();
  body["voicemail_to_text"] = wanted;
  try {
    const SavedPreferences reply = co_await service_.patchPreferences(std::move(body));
    if (!self || seq != toTextRequestSeq_) co_return;
    applySaved(reply);
    refreshVoicemailSurfaces();
  } catch (const std::exception& e) {
    if (!self || seq != toTextRequestSeq_) co_return;
    // Only this switch is rolled back, on top of the current preferences, so a greeting or list
    // saved during the wait is kept. A failed reload may have emptied them, hence the test.
    if (savedPreferences()) savedPreferences.set(savedPreferences()->copyWith(previous));
    showSaveFailure(describeException(e));
  }
  isSavingToText.set(false);
}

// Each controller is asked for only if it already exists, so that a refresh does not create one
// just to update it.
void PreferencesController::refreshVoicemailSurfaces() {
  Registry& registry = Registry::instance();
  if (registry.isCreated<HomeController>()) registry.get<HomeController>().refreshVoicemails();
  if (registry.isCreated<ContactDetailsController>()) {
    [[maybe_unused]] auto fetching = registry.get<ContactDetailsController>().voicemails().fetchVoicemails();
  }
  if (registry.isCreated<DialerController>()) registry.get<DialerController>().recentActivity.scheduleLoad(400);
}

QCoro::Task<> PreferencesController::pickGreeting() {
  if (isGreetingBusy()) co_return;
  QPointer<PreferencesController> self(this);
  const std::optional<QString> path = co_await GreetingFilePicker::current().pickAudioFile();
  // Busy is tested again because another greeting change may have started while the chooser was
  // open.
  if (!self || !path || path->isEmpty() || isGreetingBusy()) co_return;
  isGreetingBusy.set(true);
  QCoro::Task<> changing = applyGreetingChange(service_.uploadGreeting(*path));
  co_await std::move(changing);
}

QCoro::Task<> PreferencesController::removeGreeting() {
  if (isGreetingBusy()) co_return;
  isGreetingBusy.set(true);
  QCoro::Task<> changing = applyGreetingChange(service_.deleteGreeting());
  co_await std::move(changing);
}

// Takes a request that is already under way, so upload and removal share one ending. The caller
// sets isGreetingBusy beforehand, and success and failure both clear it here.
QCoro::Task<> PreferencesController::applyGreetingChange(QCoro::Task<SavedPreferences> change) {
  QPointer<PreferencesController> self(this);
  try {
    const SavedPreferences reply = co_await std::move(change);
    if (!self) co_return;
    applySaved(reply);
  } catch (const std::exception& e) {
    if (!self) co_return;
    showSaveFailure(describeException(e));
  }
  isGreetingBusy.set(false);
}

void PreferencesController::toggleGreetingPlayback() {
  const std::optional<QString> stored = greetingUrl(savedPreferences());
  if (!stored || stored->trimmed().isEmpty()) return;
  // A paused greeting counts as not playing, so the next press goes through stop and play again.
  if (isGreetingPlaying()) {
    player_->pause();
    return;
  }
  try {
    player_->stop();
    const QUrl address = RecordingController::resolveRecordingUrl(*stored);
    // The address comes from the backend's reply: only the media store and the backend itself are played.
    if (!isTrustedMediaUrl(address)) throw std::runtime_error("the address is not on a trusted media origin");
    player_->play(address);
  } catch (const std::exception& e) {
    logError(QStringLiteral("[Preferences] Greeting playback failed"),
             {.error = QString::fromUtf8(e.what()), .showStack = false});
    isGreetingPlaying.set(false);
    Toast::error(translate(QStringLiteral("Failed to play audio")));
  }
}

// The flag is cleared before the player is touched, so it is false even if stop() throws. The
// exception is swallowed because callers still have to load, switch module or finish applying a
// reply.
void PreferencesController::stopGreeting() {
  isGreetingPlaying.set(false);
  try {
    player_->stop();
  } catch (...) {
  }
}

QCoro::Task<QList<VoicemailColleague>> PreferencesController::loadColleagues() {
  return service_.fetchDistributionCandidates();
}

// Sends the whole list, not a difference: ids 4 and 9 go out as [4,9], and no ids as an empty
// array.
QCoro::Task<> PreferencesController::saveDistributionLists(QList<qint64> ids) {
  Json list = Json::array();
  for (qint64 id : ids) list.push_back(id);
  return saveList(Json{{"voicemail_distribution_lists", std::move(list)}});
}

QCoro::Task<> PreferencesController::saveSharedEmails(QStringList addresses) {
  Json list = Json::array();
  for (const QString& address : addresses) list.push_back(address.toStdString());
  return saveList(Json{{"voicemail_shared", std::move(list)}});
}

QCoro::Task<> PreferencesController::saveList(Json body) {
  if (isSavingList()) co_return;
  QPointer<PreferencesController> self(this);
  isSavingList.set(true);
  std::exception_ptr failure;
  try {
    const SavedPreferences reply = co_await service_.patchPreferences(std::move(body));
    if (!self) co_return;
    applySaved(reply);
    isSavingList.set(false);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (self) {
    isSavingList.set(false);
    showSaveFailure(describeException(failure));
  }
  // Rethrown after the flag and the toast are dealt with, so the caller learns of the failure.
  // This happens even when the controller is gone.
  std::rethrow_exception(failure);
}

}  // namespace tolvane
