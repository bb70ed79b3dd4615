#pragma once

// The controller of one opening of the meeting detail page: loads the meeting's detail, resolves its
// recording's address when there is one (concurrent callers share one request), plays the recording in the
// video player, downloads it into the save folder and copies the invite link.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>

#include <optional>

#include "core/async.h"
#include "core/observable.h"
#include "models/meeting_model.h"

namespace tolvane {

class MeetingDetailController : public QObject {
  Q_OBJECT
 public:
  // Starts loading at once (`onInit`).
  MeetingDetailController(qint64 meetingId, bool hasRecordingHint);

  // The meeting id of the route's arguments: an integer as it is, a map's "id" (an integer, or decimal text),
  // anything else read as decimal text; -1 when it does not read.
  static qint64 meetingIdFromArgs(const QVariant& arguments);
  // A map's "hasRecording": a bool as it is, else true for "ready", "true", "1" or "yes" in any case.
  static bool hasRecordingFromArgs(const QVariant& arguments);

  const qint64 meetingId;
  const bool hasRecordingHint;
  Observable<bool> isLoading{true};
  Observable<bool> isLoadingRecordingUrl{false};
  Observable<bool> isDownloading{false};
  Observable<double> downloadProgress{0.0};
  Observable<std::optional<MeetingDetail>> detail;
  Observable<std::optional<QString>> recordingUrl;

  bool showRecording() const;
  QCoro::Task<> loadDetail();
  QCoro::Task<> playRecording();
  QCoro::Task<> downloadRecording();
  void copyMeetLink();
  // The file name the recording is played and saved under.
  QString recordingFileName() const;

 private:
  // The recording's address; with `requireUrl` a missing one is a DataException.
  QCoro::Task<std::optional<QString>> ensureRecordingUrl(bool requireUrl);
  QCoro::Task<> fetchRecordingUrl(Completion pending);

  // The recording-address request that callers are waiting for, if any.
  std::optional<Completion> pending_;
  // Counts the requests made, so a waiter forgets only the request it waited for.
  quint64 pendingSerial_ = 0;
};

}  // namespace tolvane
