/*
 * Loads one meeting and resolves its recording's address, publishing each step through observables
 * that a view can follow. Construction starts the load, which then asks for the address in advance
 * if a recording is expected; playing and downloading go through the same resolver and so reuse a
 * known address or join a running request. The controller can be destroyed while any of these
 * coroutines is suspended, so each holds a guarded pointer and checks it before touching members
 * again.
 */
#include "presentation/screens/meetings/meeting_detail_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QVariantMap>

#include <exception>

#include "core/exception/data_exception.h"
#include "core/exception/describe_exception.h"
#include "core/locales/translate.h"
#include "core/utils/app_logger.h"
#include "presentation/extensions/translated_text.h"
#include "presentation/widgets/toast.h"
#include "presentation/widgets/video_preview/video_preview.h"
#include "services/meetings/meetings_service.h"
#include "services/messaging/media/media_save_utils.h"

namespace tolvane {

namespace {

// Surrounding blanks are allowed but the rest must be a whole decimal number: " 42 " gives 42,
// while "12.5" and an empty text give -1. Zero and negative numbers do parse, and are turned away
// later by the meetingId <= 0 checks.
qint64 parseId(const QString& value) {
  bool ok = false;
  const qint64 id = value.trimmed().toLongLong(&ok);
  return ok ? id : -1;
}

// Tests the stored type rather than whether the value converts, so that text and fractions take
// the stricter path through parseId instead of being rounded.
bool isInteger(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
      return true;
    default:
      return false;
  }
}

// The toast under `titleKey`: a DataException's own text as its message; any other failure is logged under
// `step` and shows the title alone.
void showMeetingDetailFailure(const std::exception& e, const char* titleKey, const char* step) {
  const std::optional<QString> message = dataMessage(e);
  if (!message)
    logDebug(QStringLiteral("[MeetingDetail] ") + QLatin1String(step) + QStringLiteral(" ERROR ") + QString::fromUtf8(e.what()),
             {.showStack = false});
  // With no message of its own the failure shows just the title, and the technical text stays in
  // the log.
  Toast::error(textOf(titleKey), message.value_or(QString()));
}

}  // namespace

MeetingDetailController::MeetingDetailController(qint64 id, bool hint) : meetingId(id), hasRecordingHint(hint) {
  loadDetail();
}

// A map without "id" gives an invalid variant, which is read as empty text and so ends as -1.
qint64 MeetingDetailController::meetingIdFromArgs(const QVariant& arguments) {
  if (isInteger(arguments)) return arguments.toLongLong();
  if (arguments.typeId() == QMetaType::QVariantMap) {
    const QVariant id = arguments.toMap().value(QStringLiteral("id"));
    if (isInteger(id)) return id.toLongLong();
    return parseId(id.isValid() ? id.toString() : QString());
  }
  return parseId(arguments.isValid() ? arguments.toString() : QString());
}

bool MeetingDetailController::hasRecordingFromArgs(const QVariant& arguments) {
  if (arguments.typeId() != QMetaType::QVariantMap) return false;
  const QVariant value = arguments.toMap().value(QStringLiteral("hasRecording"));
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  // Numbers are compared through their text too: an integer 1 becomes "1" and counts as true,
  // while 2 does not.
  const QString flag = value.isValid() ? value.toString().trimmed().toLower() : QString();
  return flag == QLatin1String("ready") || flag == QLatin1String("true") || flag == QLatin1String("1") ||
         flag == QLatin1String("yes");
}

bool MeetingDetailController::showRecording() const {
  // The hint is enough by itself, so the recording can be offered before the detail arrives, and
  // stays offered even if the detail reports none.
  return hasRecordingHint || (detail() && detail()->meeting.hasRecording());
}

QCoro::Task<> MeetingDetailController::loadDetail() {
  if (meetingId <= 0) {
    isLoading.set(false);
    Toast::error(textOf("couldNotLoadMeetingDetails"));
    co_return;
  }
  QPointer<MeetingDetailController> self(this);
  const qint64 id = meetingId;
  isLoading.set(true);
  // A reload forgets the address and the request for it, so the next resolve asks again. Callers
  // already waiting hold their own copy of the old completion and are still answered.
  recordingUrl.set(std::nullopt);
  pending_.reset();
  try {
    MeetingDetail loaded = co_await MeetingsService::instance().getMeetingDetail(id);
    if (self) self->detail.set(std::move(loaded));
  } catch (const std::exception& e) {
    // The earlier detail is not cleared on failure, so a failed refresh leaves the last loaded
    // meeting in place.
    if (self) showMeetingDetailFailure(e, "couldNotLoadMeetingDetails", "load");
  }
  if (!self) co_return;
  isLoading.set(false);
  // Passing false makes a missing address silent here; the user hears of it only on trying to play
  // or download.
  if (showRecording()) co_await ensureRecordingUrl(false);
}

QCoro::Task<std::optional<QString>> MeetingDetailController::ensureRecordingUrl(bool requireUrl) {
  const QString known = recordingUrl().value_or(QString()).trimmed();
  if (!known.isEmpty()) co_return known;
  if (meetingId <= 0) co_return std::nullopt;
  QPointer<MeetingDetailController> self(this);
  // The first caller starts the request and later ones find pending_ set and wait on it. It is
  // stored before the fetch is called, because the fetch runs at once up to its first suspension.
  if (!pending_) {
    pending_ = Completion();
    ++pendingSerial_;
    fetchRecordingUrl(*pending_);
  }
  const Completion pending = *pending_;
  const quint64 serial = pendingSerial_;
  const QVariant answer = co_await pending;
  const QString url = answer.toString();
  // Only the waiter's own request is forgotten: if a reload led to request 2 while this caller
  // waited on request 1, the serials differ and request 2 stays for its callers.
  if (self && self->pending_ && self->pendingSerial_ == serial) self->pending_.reset();
  if (!url.isEmpty() || !requireUrl) {
    if (url.isEmpty()) co_return std::nullopt;
    co_return url;
  }
  throw DataException(textOf("couldNotLoadRecording"), -1);
}

// Takes the completion by value, so it can still answer its waiters after pending_ was reset or
// the controller destroyed.
QCoro::Task<> MeetingDetailController::fetchRecordingUrl(Completion pending) {
  QPointer<MeetingDetailController> self(this);
  const qint64 id = meetingId;
  isLoadingRecordingUrl.set(true);
  QString url;
  try {
    url = co_await MeetingsService::instance().getMeetingRecordingUrl(id);
  } catch (const std::exception& e) {
    logDebug(QStringLiteral("[MeetingDetail] recording url ERROR ") + describeException(e), {.showStack = false});
  }
  if (self) {
    if (!url.isEmpty()) self->recordingUrl.set(url);
    self->isLoadingRecordingUrl.set(false);
  }
  // Reached after a failed request as well, with an empty url; without this call the waiters would
  // stay suspended. It comes last so that they resume with the observables already up to date.
  pending.complete(url);
}

QCoro::Task<> MeetingDetailController::playRecording() {
  if (meetingId <= 0) co_return;
  QPointer<MeetingDetailController> self(this);
  try {
    QCoro::Task<std::optional<QString>> resolving = ensureRecordingUrl(true);
    const std::optional<QString> resolved = co_await std::move(resolving);
    const QString address = resolved ? *resolved : QString();
    if (!self) co_return;
    if (address.isEmpty()) {
      Toast::error(textOf("couldNotLoadRecording"));
      co_return;
    }
    const QString name = recordingFileName();
    co_await VideoPreview::open(address, name);
  } catch (const std::exception& e) {
    showMeetingDetailFailure(e, "couldNotLoadRecording", "recording");
  }
}

QCoro::Task<> MeetingDetailController::downloadRecording() {
  if (isDownloading() || meetingId <= 0) co_return;
  QPointer<MeetingDetailController> self(this);
  // Set before the first suspension, so a second click during the download returns at the check
  // above.
  isDownloading.set(true);
  downloadProgress.set(0.0);
  try {
    // Each awaited call is made into a named task first: this compiler mishandles temporaries (the progress
    // function, the optional) that live across the suspension of a co_await expression.
    QCoro::Task<std::optional<QString>> resolving = ensureRecordingUrl(true);
    const std::optional<QString> resolved = co_await std::move(resolving);
    const QString address = resolved ? *resolved : QString();
    if (self && address.isEmpty()) Toast::error(textOf("couldNotLoadRecording"));
    if (self && !address.isEmpty()) {
      // The download can outlast the controller, so progress is dropped once the pointer is null.
      const std::function<void(double)> onProgress = [self](double fraction) {
        if (self) self->downloadProgress.set(fraction);
      };
      QCoro::Task<QString> saving = MediaSaveUtils::downloadVideo(recordingFileName(), address, onProgress);
      const QString saved = co_await std::move(saving);
      Toast::success(textOf("Video saved"), saved, 5000);
    }
  } catch (const std::exception& e) {
    showMeetingDetailFailure(e, "Failed to download video", "download");
  }
  // Runs after success, failure and a missing address alike, so the next download is not blocked.
  if (self) self->isDownloading.set(false);
}

QString MeetingDetailController::recordingFileName() const {
  static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
  QString name = detail() ? detail()->meeting.title.trimmed() : QString();
  if (name.isEmpty()) name = QStringLiteral("meeting-recording");
  // Each character that file names may not contain becomes a dash: "Q1: plan/review" is saved as
  // "Q1- plan-review.mp4". A blank title falls back to "meeting-recording", and a title already
  // ending in ".MP4" keeps its ending.
  for (QChar& c : name)
    if (forbidden.contains(c)) c = QLatin1Char('-');
  name = name.trimmed();
  return name.toLower().endsWith(QLatin1String(".mp4")) ? name : name + QStringLiteral(".mp4");
}

void MeetingDetailController::copyMeetLink() {
  const QString link = detail() ? detail()->meeting.inviteLink() : QString();
  if (link.isEmpty()) {
    Toast::error(textOf("inviteLinkUnavailable"));
    return;
  }
  QApplication::clipboard()->setText(link);
  Toast::success(textOf("linkCopied"));
}

}  // namespace tolvane
