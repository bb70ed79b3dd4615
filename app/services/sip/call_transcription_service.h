#pragma once

// The live transcript of the call on screen. The backend transcribes calls while they run and sends
// "transcription.started", ".delta" (a growing partial turn), ".final" and ".stopped" over each signed-in
// account's realtime line. This service keeps the few most recent transcribed calls of all accounts,
// assembles their lines per speaker role, drops repeated events, fetches the history of a call whose start
// it missed, picks the call that matches the one on screen and publishes its lines, at most once per 50 ms.

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/observable.h"
#include "models/call_transcription_segment.h"

namespace tolvane {

class SocketManager;

class CallTranscriptionService : public QObject {
  Q_OBJECT
 public:
  // Calls remembered at once, across accounts.
  static constexpr int kMaxCalls = 5;
  // Lines kept per call: an hours-long call must not grow without end; the oldest go first.
  static constexpr int kMaxLinesPerCall = 2000;
  static constexpr int kPublishDelayMs = 50;

  static CallTranscriptionService& instance();
  CallTranscriptionService();
  explicit CallTranscriptionService(SocketManager& sockets);
  ~CallTranscriptionService() override;

  ObservableList<CallTranscriptionSegment> segments;
  // A session is showing and the chosen call has nothing to show yet.
  Observable<bool> isListening;

  void startSession(const std::optional<QString>& remoteNumber);
  void stopSession();
  void clearSession();
  // Chooses the call again and asks for its history anew, even a stopped call's.
  void refresh();

  void handleEvent(qint64 accountId, const QString& name, const Json& payload);
  void applyHistory(qint64 accountId, const QString& callUid, const Json& reply);

  // Whether two numbers name the same party: under 7 digits they must match exactly, otherwise their last
  // digits (up to 10) must.
  static bool sameTranscriptionParty(const QString& a, const QString& b);
  static QString keyOf(qint64 accountId, const QString& callUid);

 private:
  struct Line {
    QString eventId;
    QString speaker;
    bool isMe = false;
    QString text;
    bool isFinal = false;
    std::optional<qint64> seq;
    DateTime timestamp;
  };
  struct Participant {
    bool isMe = false;
    QString speaker;
  };
  struct Call {
    qint64 accountId = 0;
    QString callUid;
    DateTime createdAt;
    std::vector<std::pair<QString, Participant>> participants;  // in the order received
    std::vector<std::shared_ptr<Line>> lines;                   // display order
    std::map<QString, std::shared_ptr<Line>> openLines;         // by role
    std::set<QString> seenEventIds;
    bool started = false;
    bool stopped = false;
    bool historyRequested = false;

    QString key() const { return keyOf(accountId, callUid); }
    std::optional<QString> remoteParty() const;
  };

  Call* find(qint64 accountId, const QString& callUid);
  Call& getOrCreate(qint64 accountId, const QString& callUid);
  static std::shared_ptr<Line> newLine(const Json& payload, const QString& role);
  void appendDelta(Call& call, const Json& payload);
  void applyFinal(Call& call, const Json& payload);
  static void readParticipants(Call& call, const Json* value);
  static void keepLastLines(Call& call);
  void requestHistory(Call& call);
  void onHistoryReply(qint64 accountId, const QString& callUid, const Json& reply);
  void onAuthenticated(qint64 accountId);
  Call* selectCall();
  void schedulePublish();
  void publish();

  SocketManager& sockets_;
  bool socketsFromRegistry_ = false;
  std::vector<std::unique_ptr<Call>> calls_;  // in the order they were first seen
  bool sessionActive_ = false;
  std::optional<QString> remoteNumber_;
  std::optional<QString> selectedKey_;
  ClockTimer publishTimer_;
};

}  // namespace tolvane
