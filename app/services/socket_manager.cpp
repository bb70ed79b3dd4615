/*
 * Keeps a Socket.IO client for each signed-in account and routes its events to permission-gated
 * handlers and listener lists. Syncing compares the sessions with the open lines: new accounts are
 * opened and connected, departed ones are taken out of the list and disposed. Socket callbacks
 * hold raw pointers to their line, so a line must keep its address and outlive its socket's
 * activity. Each connection sends the current token, and only the server's "authenticated" event
 * unlocks sending with acknowledgement, until the connection drops. Account data comes from the
 * session source, with the record stored at opening as fallback.
 */
#include "services/socket_manager.h"

#include "core/clock.h"
#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "models/role_permissions.h"
#include "data_sources/socket_io/socket_io_client.h"
#include "data_sources/tls_trust.h"
#include "services/socket_event_ports.h"

#include <QObject>

namespace tolvane {

SocketManager& SocketManager::instance() {
  return Registry::instance().service<SocketManager>();
}

SocketManager::SocketManager(const AppConfig& config, SocketLineTuning tuning)
    : origin_(config.backendOrigin), config_(config), tuning_(tuning) {}

// Lines hold their sockets as raw pointers, so merely destroying the list would leave the clients
// alive with callbacks into a destroyed manager.
SocketManager::~SocketManager() { disconnectAll(); }

const QSslConfiguration& SocketManager::tls() {
  // Built once from the manager's own copy of the configuration and reused for later lines.
  if (!tls_) tls_ = tlsConfiguration(config_);
  return *tls_;
}

// The pointer stays good while other lines are added or removed, since each line has its own heap
// object, but not after this line is disposed.
SocketManager::Line* SocketManager::findLine(qint64 accountId) const {
  for (const auto& line : lines_)
    if (line->accountId == accountId) return line.get();
  return nullptr;
}

// Empty both when there is no session source and when the account has no session; callers then use
// the record stored in the line.
std::optional<UserModel> SocketManager::currentAccount(qint64 accountId) const {
  auto* sessions = Registry::instance().find<SocketSessionSource>();
  return sessions ? sessions->sessionUser(accountId) : std::nullopt;
}

// Every (re)connection authenticates with the token the session holds now, not the one the line opened with.
QString SocketManager::currentToken(const Line& line) const {
  const auto current = currentAccount(line.accountId);
  return current ? current->apiToken : line.account.apiToken;
}

bool SocketManager::isAuthenticated(qint64 accountId) const {
  const Line* line = findLine(accountId);
  return line && line->authenticated;
}

void SocketManager::syncWithAccountSessions() {
  auto* sessions = Registry::instance().find<SocketSessionSource>();
  // Without a session source the list is empty, so the open lines are all closed.
  const std::vector<UserModel> users = sessions ? sessions->sessionUsers() : std::vector<UserModel>{};
  std::set<qint64> ids;
  for (const UserModel& user : users) {
    ids.insert(user.id);
    openLine(user);
  }
  std::vector<qint64> open;
  for (const auto& line : lines_) open.push_back(line->accountId);
  for (qint64 id : open)
    if (!ids.count(id)) disposeLine(takeLine(id));
  if (ids.empty()) logDebug(QStringLiteral("[SocketManager] No accounts; no sockets"));
}

void SocketManager::openLine(const UserModel& account) {
  // An existing line is left as it is, including its stored account record.
  if (findLine(account.id)) return;
  auto line = std::make_unique<Line>();
  line->accountId = account.id;
  line->account = account;
  // Stored before connecting, because the auth callback finds the line through lines_ and would
  // otherwise send an empty token.
  lines_.push_back(std::move(line));
  connectLine(*lines_.back());
}

void SocketManager::connectLine(Line& line) {
  if (line.socket) return;
  const qint64 id = line.accountId;
  logDebug(QStringLiteral("[SocketManager] Connecting socket for user ") + QString::number(id));
  socketio::ClientOptions options;
  options.origin = QUrl(origin_);
  options.tls = tls();
  options.reconnectionDelayMs = tuning_.reconnectionDelayMs;
  options.reconnectionDelayMaxMs = tuning_.reconnectionDelayMaxMs;
  options.randomizationFactor = tuning_.randomizationFactor;
  options.connectTimeoutMs = tuning_.connectTimeoutMs;
  // Looks the line up by id instead of holding a pointer, so a call after the line was removed
  // yields an empty token rather than touching freed memory.
  options.auth = [this, id] {
    const Line* l = findLine(id);
    return Json{{"token", l ? currentToken(*l).toStdString() : std::string()}};
  };
  auto* socket = new socketio::Client(std::move(options));
  line.socket = socket;
  // Points to the heap object, not to a slot in lines_, so it stays valid when the vector grows or
  // shifts. disposeLine closes the socket before the line is freed.
  Line* self = &line;

  socket->on(QStringLiteral("sms.incoming"), [this, self](const Json& p) {
    if (gate(*self, "sms.read")) onSmsRaw(*self, p);
  });
  socket->on(QStringLiteral("team-chat.incoming"), [this, self](const Json& p) {
    if (gate(*self, "teamchat.read")) onTeamChatRaw(*self, p);
  });
  // Incoming calls, like the transcription events below, are passed on without a permission test.
  socket->on(QStringLiteral("incoming_call"), [this, self](const Json& p) { onIncomingCallRaw(*self, p); });
  socket->on(QStringLiteral("cdr.incoming"), [this, self](const Json& p) {
    // Payloads that are no objects are dropped here, so dispatchCdr can look up keys directly;
    // voicemail does the same.
    if (p.is_object() && gate(*self, "cdr.read")) dispatchCdr(*self, p);
  });
  socket->on(QStringLiteral("voicemail.incoming"), [this, self](const Json& p) {
    if (p.is_object() && gate(*self, "voicemail.read")) dispatchVoicemail(*self, p);
  });
  for (const char* event : {"fax.incoming", "fax.status_updated"}) {
    const QString name = QString::fromLatin1(event);
    // The name is captured by value, since the handler runs long after the loop has ended.
    socket->on(name, [this, self, name](const Json& p) {
      if (gate(*self, "fax.read")) onFaxRaw(*self, name, p);
    });
  }
  for (const char* event : {"transcription.started", "transcription.delta", "transcription.final", "transcription.stopped"}) {
    const QString name = QString::fromLatin1(event);
    socket->on(name, [this, self, name](const Json& p) { onTranscriptionRaw(*self, name, p); });
  }
  socket->on(QStringLiteral("authenticated"), [this, self](const Json&) {
    // Set before the listeners run, so that one of them can call emitWithAck right away.
    self->authenticated = true;
    authenticated_.notify(self->accountId);
  });
  socket->on(QStringLiteral("unauthorized"), [this, self](const Json& p) {
    // The line stays open but can no longer send with acknowledgement; closing it is left to the
    // listeners.
    self->authenticated = false;
    logError(QStringLiteral("[SocketManager] unauthorized user ") + QString::number(self->accountId) +
                 QStringLiteral(" -> ") + jsonText(p),
             {.showStack = false});
    unauthorized_.notify(self->accountId, p);
  });
  socket->onAny([self](const QString& event, const Json& p) {
    logDebug(QStringLiteral("[SocketManager] user=") + QString::number(self->accountId) + QStringLiteral(" event: ") +
             event + QStringLiteral(" -> ") + jsonText(p));
  });

  // Runs on the first connection and again on each reconnection.
  QObject::connect(socket, &socketio::Client::connected, socket, [this, self, id] {
    logDebug(QStringLiteral("[SocketManager] Connected user ") + QString::number(id));
    if (auto* sessions = Registry::instance().find<SocketSessionSource>(); sessions && !sessions->sessionUser(id)) {
      // The account was signed out without its line being closed: never keep a line on a dropped token.
      logWarning(QStringLiteral("[SocketManager] No session for user ") + QString::number(id) +
                     QStringLiteral("; closing its line"),
                 {.error = QStringLiteral("session gone")});
      // Queued because disposing here would free the line while its own handler is still running.
      // With the socket as context, the call is dropped if the socket is deleted first.
      QMetaObject::invokeMethod(self->socket, [this, id] { disconnectAccount(id); }, Qt::QueuedConnection);
      return;
    }
    self->socket->emitEvent(QStringLiteral("auth"), Json::array({{{"token", currentToken(*self).toStdString()}}}));
    // Listeners hear only of repeated connections: the first one just sets the flag, the second
    // and later ones notify, so that consumers can catch up on what they missed.
    if (self->connectedBefore) reconnect_.notify(id);
    self->connectedBefore = true;
  });
  QObject::connect(socket, &socketio::Client::disconnected, socket, [self, id](const QString& reason) {
    // A new connection has to be confirmed by the server again before emitWithAck works. Line and
    // socket are kept for the client's own reconnection attempts.
    self->authenticated = false;
    logDebug(QStringLiteral("[SocketManager] Disconnected user ") + QString::number(id) + QStringLiteral(" -> ") +
             reason);
  });
  QObject::connect(socket, &socketio::Client::errorOccurred, socket, [id](const QString& error) {
    logError(QStringLiteral("[SocketManager] Socket error user ") + QString::number(id) + QStringLiteral(": ") + error,
             {.error = error});
  });
  // Opened last, so that no event can arrive before its handler is registered.
  socket->open();
}

// Ownership passes to the caller, and the remaining lines keep their order. An unknown account
// gives null, which disposeLine accepts, so disconnecting it does nothing.
std::unique_ptr<SocketManager::Line> SocketManager::takeLine(qint64 accountId) {
  for (auto it = lines_.begin(); it != lines_.end(); ++it)
    if ((*it)->accountId == accountId) {
      auto line = std::move(*it);
      lines_.erase(it);
      return line;
    }
  return nullptr;
}

void SocketManager::disposeLine(std::unique_ptr<Line> line) {
  if (!line) return;
  logDebug(QStringLiteral("[SocketManager] Disposing socket user ") + QString::number(line->accountId));
  // The pointer is cleared first, so code reached during the close finds no socket on this line.
  if (socketio::Client* socket = std::exchange(line->socket, nullptr)) {
    socket->close();
    // Cut after closing, while the line is still owned by this function, so a disconnect signal
    // sent by close() still finds it alive.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    // Deleted from the event loop, since this may be running inside one of the socket's own
    // callbacks.
    socket->deleteLater();
  }
}

void SocketManager::disconnectAccount(qint64 accountId) { disposeLine(takeLine(accountId)); }

void SocketManager::disconnectAll() {
  // The list is emptied before anything is closed, so callbacks triggered by closing find no lines
  // and cannot disturb the loop.
  auto lines = std::move(lines_);
  lines_.clear();
  for (auto& line : lines) disposeLine(std::move(line));
}

// The connection returned may not be authenticated, or even connected, yet.
socketio::Client* SocketManager::socket() const {
  auto* sessions = Registry::instance().find<SocketSessionSource>();
  const auto active = sessions ? sessions->activeUserId() : std::nullopt;
  const Line* line = active ? findLine(*active) : nullptr;
  return line ? line->socket : nullptr;
}

bool SocketManager::emitWithAck(qint64 accountId, const Json& payload, std::function<void(const Json&)> ack) {
  Line* line = findLine(accountId);
  // Requests are refused, not queued, so the caller must retry after the "authenticated"
  // notification; `ack` is then not called.
  if (!line || !line->socket || !line->authenticated) return false;
  return line->socket->emitWithAck(QStringLiteral("transcription.history"), Json::array({payload}), std::move(ack));
}

// The permission test reads the current session record, so a role change applies to open lines at once.
bool SocketManager::gate(const Line& line, const char* permission) const {
  const auto current = currentAccount(line.accountId);
  // `current` is a local copy that lives through the call, so passing its address is enough.
  // Without a session the stored record decides.
  return accountHasPermission(current ? &*current : &line.account, QString::fromLatin1(permission));
}

}  // namespace tolvane
