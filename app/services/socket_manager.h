#pragma once

// One realtime event line (a Socket.IO connection) per signed-in account, authenticated with that
// account's token, and the dispatch of its events to the rest of the application. Listener lists are keyed
// by their owner (usually `this` of the consumer): adding a second callback under the same key is ignored,
// removing takes the key's callback out.

#include "core/config/app_config.h"
#include "models/cdr_model.h"
#include "models/fax_message_model.h"
#include "models/team_chat_model.h"
#include "models/user_model.h"
#include "models/voicemail_model.h"

#include <QSslConfiguration>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tolvane {

namespace socketio {
class Client;
}

using ListenerKey = const void*;

template <typename... Args>
class ListenerList {
 public:
  using Callback = std::function<void(Args...)>;
  void add(ListenerKey key, Callback callback) {
    for (const auto& entry : entries_)
      if (entry.first == key) return;
    entries_.emplace_back(key, std::move(callback));
  }
  void remove(ListenerKey key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->first == key) {
        entries_.erase(it);
        return;
      }
  }
  // Calls a copy of the list in registration order: changes made meanwhile count from the next event.
  void notify(Args... args) const {
    const auto copy = entries_;
    for (const auto& entry : copy) entry.second(args...);
  }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<ListenerKey, Callback>> entries_;
};

struct SocketLineTuning {
  qint64 reconnectionDelayMs = 1000;
  qint64 reconnectionDelayMaxMs = 5000;
  double randomizationFactor = 0.5;
  qint64 connectTimeoutMs = 20000;
};

class SocketManager {
 public:
  using MessageListener = ListenerList<qint64, const std::optional<TeamChatMessage>&>;
  using CdrListener = ListenerList<qint64, const std::optional<CdrModel>&>;
  using VoicemailListener = ListenerList<qint64, const std::optional<VoicemailModel>&>;
  using FaxListener = ListenerList<qint64, const std::optional<FaxSocketEvent>&>;
  using TranscriptionListener = ListenerList<qint64, const QString&, const Json&>;
  using AccountListener = ListenerList<qint64>;
  using UnauthorizedListener = ListenerList<qint64, const Json&>;

  static SocketManager& instance();

  explicit SocketManager(const AppConfig& config = AppConfig::current(), SocketLineTuning tuning = {});
  ~SocketManager();
  SocketManager(const SocketManager&) = delete;
  SocketManager& operator=(const SocketManager&) = delete;

  // Opens a line for every signed-in session without one; disposes lines of accounts no longer signed in.
  void syncWithAccountSessions();
  void disconnectAccount(qint64 accountId);
  void disconnectAll();
  // The active account's connection, or nullptr.
  socketio::Client* socket() const;
  // Sends "transcription.history" on that account's line; false (nothing sent) unless it is authenticated.
  bool emitWithAck(qint64 accountId, const Json& payload, std::function<void(const Json&)> ack);

  void addSmsIncomingListener(ListenerKey key, MessageListener::Callback cb) { sms_.add(key, std::move(cb)); }
  void removeSmsIncomingListener(ListenerKey key) { sms_.remove(key); }
  void addTeamChatIncomingListener(ListenerKey key, MessageListener::Callback cb) { teamChat_.add(key, std::move(cb)); }
  void removeTeamChatIncomingListener(ListenerKey key) { teamChat_.remove(key); }
  void addCdrIncomingListener(ListenerKey key, CdrListener::Callback cb) { cdr_.add(key, std::move(cb)); }
  void removeCdrIncomingListener(ListenerKey key) { cdr_.remove(key); }
  void addVoicemailIncomingListener(ListenerKey key, VoicemailListener::Callback cb) { voicemail_.add(key, std::move(cb)); }
  void removeVoicemailIncomingListener(ListenerKey key) { voicemail_.remove(key); }
  void addFaxListener(ListenerKey key, FaxListener::Callback cb) { fax_.add(key, std::move(cb)); }
  void removeFaxListener(ListenerKey key) { fax_.remove(key); }
  void addTranscriptionListener(ListenerKey key, TranscriptionListener::Callback cb) {
    transcription_.add(key, std::move(cb));
  }
  void removeTranscriptionListener(ListenerKey key) { transcription_.remove(key); }
  void addReconnectListener(ListenerKey key, AccountListener::Callback cb) { reconnect_.add(key, std::move(cb)); }
  void removeReconnectListener(ListenerKey key) { reconnect_.remove(key); }
  void addAuthenticatedListener(ListenerKey key, AccountListener::Callback cb) { authenticated_.add(key, std::move(cb)); }
  void removeAuthenticatedListener(ListenerKey key) { authenticated_.remove(key); }
  // A line's token was refused ("unauthorized"): the session's owner decides what to do.
  void addUnauthorizedListener(ListenerKey key, UnauthorizedListener::Callback cb) { unauthorized_.add(key, std::move(cb)); }
  void removeUnauthorizedListener(ListenerKey key) { unauthorized_.remove(key); }

  bool hasLine(qint64 accountId) const { return findLine(accountId) != nullptr; }
  bool isAuthenticated(qint64 accountId) const;

 private:
  struct Line {
    qint64 accountId = 0;
    UserModel account;                   // the session record as it was when the line opened
    socketio::Client* socket = nullptr;  // owned; deleted later on disposal
    bool connectedBefore = false;
    bool authenticated = false;
  };

  Line* findLine(qint64 accountId) const;
  void openLine(const UserModel& account);
  void connectLine(Line& line);
  void disposeLine(std::unique_ptr<Line> line);
  std::unique_ptr<Line> takeLine(qint64 accountId);
  std::optional<UserModel> currentAccount(qint64 accountId) const;
  QString currentToken(const Line& line) const;
  bool gate(const Line& line, const char* permission) const;
  bool accountUnavailable(const Line& line) const;

  // Event handling, one per event kind (socket_event_handling.cpp).
  void onSmsRaw(const Line& line, const Json& payload);
  void onTeamChatRaw(const Line& line, const Json& payload);
  void announceMessage(const Line& line, const TeamChatMessage& message, const QString& fallbackTitle,
                       const QString& type);
  void onIncomingCallRaw(const Line& line, const Json& payload);
  void dispatchCdr(const Line& line, const Json& map);
  void dispatchVoicemail(const Line& line, const Json& map);
  void onFaxRaw(const Line& line, const QString& event, const Json& payload);
  void announceIncomingFax(const Line& line, const FaxSocketEvent& event);
  void onTranscriptionRaw(const Line& line, const QString& event, const Json& payload);

  const QSslConfiguration& tls();

  QString origin_;
  AppConfig config_;
  // Made with the first line: asking for the default configuration loads the TLS backend and its libraries,
  // which the program composes itself long before it connects.
  std::optional<QSslConfiguration> tls_;
  SocketLineTuning tuning_;
  std::vector<std::unique_ptr<Line>> lines_;  // in order of opening
  MessageListener sms_, teamChat_;
  CdrListener cdr_;
  VoicemailListener voicemail_;
  FaxListener fax_;
  TranscriptionListener transcription_;
  AccountListener reconnect_, authenticated_;
  UnauthorizedListener unauthorized_;
  std::deque<QString> faxKeysOrder_;
  std::set<QString> faxKeys_;
};

}  // namespace tolvane
