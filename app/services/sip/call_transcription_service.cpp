#include "services/sip/call_transcription_service.h"

#include <QPointer>

#include <algorithm>
#include <climits>

#include "core/registry.h"
#include "core/utils/app_logger.h"
#include "models/json_read.h"
#include "services/socket_manager.h"

namespace tolvane {

namespace {

QString asciiDigitsOf(const QString& text) {
  QString digits;
  for (const QChar c : text)
    if (c.isDigit() && c.unicode() < 128) digits += c;
  return digits;
}

QString fieldText(const Json& payload, std::string_view key) {
  const Json* value = json::find(payload, key);
  return value ? json::textForm(*value).value_or(QString()) : QString();
}

std::optional<qint64> seqOf(const Json& payload) {
  const Json* value = json::find(payload, "seq");
  return value ? json::wholeNumber(*value) : std::nullopt;
}

bool isTrue(const Json& payload, std::string_view key) {
  const Json* value = json::find(payload, key);
  return value && value->is_boolean() && value->get<bool>();
}

// The role and the text a delta or final needs; none makes the event a no-op.
std::optional<std::pair<QString, QString>> roleAndText(const Json& payload) {
  const Json* role = json::find(payload, "role");
  const Json* text = json::find(payload, "text");
  if (!role || !text || !text->is_string()) return std::nullopt;
  const auto roleText = json::textForm(*role);
  if (!roleText) return std::nullopt;
  return std::pair{*roleText, QString::fromStdString(text->get<std::string>())};
}

QString speakerLabel(bool isMe, const QString& speaker) {
  if (isMe) return QStringLiteral("Agent");
  const qsizetype digits = asciiDigitsOf(speaker).size();
  return digits >= 1 && digits <= 6 ? QStringLiteral("Ext ") + speaker : QStringLiteral("Customer");
}

}  // namespace

CallTranscriptionService& CallTranscriptionService::instance() {
  return Registry::instance().service<CallTranscriptionService>();
}

CallTranscriptionService::CallTranscriptionService() : CallTranscriptionService(SocketManager::instance()) {
  socketsFromRegistry_ = true;
}

CallTranscriptionService::CallTranscriptionService(SocketManager& sockets) : sockets_(sockets) {
  sockets_.addTranscriptionListener(this, [this](qint64 accountId, const QString& name, const Json& payload) {
    handleEvent(accountId, name, payload);
  });
  sockets_.addAuthenticatedListener(this, [this](qint64 accountId) { onAuthenticated(accountId); });
}

CallTranscriptionService::~CallTranscriptionService() {
  // At the process's end the registry may let the socket manager go first; its lists went with it.
  Registry& registry = Registry::instance();
  if (socketsFromRegistry_ &&
      !(registry.isCreated<SocketManager>() && registry.find<SocketManager>() == &sockets_))
    return;
  sockets_.removeTranscriptionListener(this);
  sockets_.removeAuthenticatedListener(this);
}

QString CallTranscriptionService::keyOf(qint64 accountId, const QString& callUid) {
  return QString::number(accountId) + QLatin1Char('|') + callUid;
}

std::optional<QString> CallTranscriptionService::Call::remoteParty() const {
  for (const auto& [key, participant] : participants)
    if (!participant.isMe) return participant.speaker;
  return std::nullopt;
}

bool CallTranscriptionService::sameTranscriptionParty(const QString& a, const QString& b) {
  const QString x = asciiDigitsOf(a);
  const QString y = asciiDigitsOf(b);
  if (x.isEmpty() || y.isEmpty()) return false;
  if (x.size() < 7 || y.size() < 7) return x == y;
  const qsizetype n = std::min<qsizetype>({10, x.size(), y.size()});
  return x.right(n) == y.right(n);
}

// --- Session ---

void CallTranscriptionService::startSession(const std::optional<QString>& remoteNumber) {
  sessionActive_ = true;
  remoteNumber_ = remoteNumber;
  publish();
}

void CallTranscriptionService::stopSession() {
  sessionActive_ = false;
  isListening.set(false);
}

void CallTranscriptionService::clearSession() {
  stopSession();
  remoteNumber_.reset();
  selectedKey_.reset();
  segments.set({});
}

void CallTranscriptionService::refresh() {
  Call* call = selectCall();
  if (!call) return;
  call->historyRequested = false;
  requestHistory(*call);
}

// --- Events ---

CallTranscriptionService::Call* CallTranscriptionService::find(qint64 accountId, const QString& callUid) {
  for (const auto& call : calls_)
    if (call->accountId == accountId && call->callUid == callUid) return call.get();
  return nullptr;
}

CallTranscriptionService::Call& CallTranscriptionService::getOrCreate(qint64 accountId, const QString& callUid) {
  if (Call* existing = find(accountId, callUid)) return *existing;
  auto made = std::make_unique<Call>();
  made->accountId = accountId;
  made->callUid = callUid;
  made->createdAt = DateTime::now();
  Call& call = *made;
  calls_.push_back(std::move(made));
  if (static_cast<int>(calls_.size()) > kMaxCalls) {
    // The oldest goes, the later of equal times; never the call just made, whose event is being applied.
    auto oldest = calls_.end();
    for (auto it = calls_.begin(); it + 1 != calls_.end(); ++it)
      if (oldest == calls_.end() || !(*oldest)->createdAt.isBefore((*it)->createdAt)) oldest = it;
    calls_.erase(oldest);
  }
  return call;
}

void CallTranscriptionService::handleEvent(qint64 accountId, const QString& name, const Json& payload) {
  const QString callUid = fieldText(payload, "call_uid");
  if (callUid.isEmpty()) return;
  Call& call = getOrCreate(accountId, callUid);
  if (const Json* id = json::find(payload, "event_id")) {
    const auto eventId = json::textForm(*id);
    if (eventId && !call.seenEventIds.insert(*eventId).second) return;
  }
  readParticipants(call, json::find(payload, "participants"));
  if (name == QLatin1String("transcription.started")) {
    call.started = true;
  } else if (name == QLatin1String("transcription.delta")) {
    appendDelta(call, payload);
  } else if (name == QLatin1String("transcription.final")) {
    applyFinal(call, payload);
  } else if (name == QLatin1String("transcription.stopped")) {
    call.stopped = true;
  }
  if (!call.started) requestHistory(call);
  schedulePublish();
}

std::shared_ptr<CallTranscriptionService::Line> CallTranscriptionService::newLine(const Json& payload,
                                                                                const QString& role) {
  auto line = std::make_shared<Line>();
  const Json* id = json::find(payload, "event_id");
  const auto eventId = id ? json::textForm(*id) : std::nullopt;
  line->eventId = eventId ? *eventId
                          : role + QLatin1Char('-') + QString::number(DateTime::now().microsecondsSinceEpoch());
  line->speaker = fieldText(payload, "speaker");
  line->isMe = isTrue(payload, "is_me");
  line->seq = seqOf(payload);
  const QString stamp = fieldText(payload, "timestamp");
  const auto parsed = stamp.isEmpty() ? std::nullopt : DateTime::parse(stamp);
  line->timestamp = parsed ? parsed->toLocal() : DateTime::now();
  return line;
}

void CallTranscriptionService::appendDelta(Call& call, const Json& payload) {
  const auto fields = roleAndText(payload);
  if (!fields) return;
  const auto& [role, text] = *fields;
  auto& open = call.openLines[role];
  if (!open) {
    open = newLine(payload, role);
    call.lines.push_back(open);
    keepLastLines(call);
  }
  if (open) open->text += text;
}

void CallTranscriptionService::applyFinal(Call& call, const Json& payload) {
  const auto fields = roleAndText(payload);
  if (!fields) return;
  const auto& [role, text] = *fields;
  const auto open = call.openLines.find(role);
  if (open != call.openLines.end()) {
    open->second->text = text;
    open->second->isFinal = true;
    call.openLines.erase(open);
    return;
  }
  auto line = newLine(payload, role);
  line->text = text;
  line->isFinal = true;
  call.lines.push_back(std::move(line));
  keepLastLines(call);
}

void CallTranscriptionService::readParticipants(Call& call, const Json* value) {
  if (!value || !value->is_object()) return;
  call.participants.clear();
  for (auto it = value->begin(); it != value->end(); ++it) {
    if (!it.value().is_object()) continue;
    call.participants.emplace_back(QString::fromStdString(it.key()),
                                   Participant{isTrue(it.value(), "is_me"), fieldText(it.value(), "speaker")});
  }
}

void CallTranscriptionService::keepLastLines(Call& call) {
  const auto excess = static_cast<qsizetype>(call.lines.size()) - kMaxLinesPerCall;
  if (excess <= 0) return;
  call.lines.erase(call.lines.begin(), call.lines.begin() + excess);
  // A role whose growing line was dropped starts a new one with its next delta.
  for (auto it = call.openLines.begin(); it != call.openLines.end();)
    it = std::find(call.lines.begin(), call.lines.end(), it->second) == call.lines.end() ? call.openLines.erase(it)
                                                                                          : std::next(it);
}

// --- History ---

void CallTranscriptionService::requestHistory(Call& call) {
  if (call.historyRequested) return;
  call.historyRequested = true;
  const qint64 accountId = call.accountId;
  const QString callUid = call.callUid;
  QPointer<CallTranscriptionService> self(this);
  const bool sent = sockets_.emitWithAck(accountId, Json{{"call_uid", callUid.toStdString()}},
                                         [self, accountId, callUid](const Json& reply) {
                                           if (self) self->onHistoryReply(accountId, callUid, reply);
                                         });
  // Asked again at the call's next event, the line's next authentication or a refresh.
  if (!sent) call.historyRequested = false;
}

void CallTranscriptionService::onHistoryReply(qint64 accountId, const QString& callUid, const Json& reply) {
  const Json& answer = reply.is_array() && !reply.empty() ? reply.front() : reply;
  if (answer.is_object() && isTrue(answer, "ok")) {
    applyHistory(accountId, callUid, answer);
    return;
  }
  logDebug(QStringLiteral("[CallTranscription] history ") + callUid + QStringLiteral(" -> ") +
           QString::fromStdString(reply.dump()));
}

void CallTranscriptionService::applyHistory(qint64 accountId, const QString& callUid, const Json& reply) {
  Call* call = find(accountId, callUid);
  if (!call) return;
  readParticipants(*call, json::find(reply, "participants"));
  if (isTrue(reply, "stopped")) call->stopped = true;

  std::vector<const Json*> items;
  if (const Json* lines = json::find(reply, "lines"); lines && lines->is_array()) {
    for (const Json& item : *lines) {
      if (!item.is_object()) continue;
      const Json* id = json::find(item, "event_id");
      const auto eventId = id ? json::textForm(*id) : std::nullopt;
      if (eventId && !call->seenEventIds.contains(*eventId)) items.push_back(&item);
    }
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Json* a, const Json* b) { return seqOf(*a).value_or(0) < seqOf(*b).value_or(0); });
  // A history longer than the kept lines gives only its last ones.
  if (static_cast<qsizetype>(items.size()) > kMaxLinesPerCall) items.erase(items.begin(), items.end() - kMaxLinesPerCall);

  for (const Json* item : items) {
    if (!call->seenEventIds.insert(*json::textForm(*json::find(*item, "event_id"))).second) continue;
    const QString role = fieldText(*item, "role");
    const QString text = fieldText(*item, "text");
    const std::optional<qint64> seq = seqOf(*item);
    const auto open = call->openLines.find(role);
    if (open != call->openLines.end() && !(open->second->seq && seq && *seq < *open->second->seq)) {
      open->second->text = text;
      open->second->isFinal = true;
      call->openLines.erase(open);
      continue;
    }
    auto line = newLine(*item, role);
    line->text = text;
    line->isFinal = true;
    call->lines.push_back(std::move(line));
  }
  if (!items.empty()) {
    std::stable_sort(call->lines.begin(), call->lines.end(), [](const auto& a, const auto& b) {
      return a->seq.value_or(INT_MAX) < b->seq.value_or(INT_MAX);
    });
    keepLastLines(*call);
  }
  schedulePublish();
}

void CallTranscriptionService::onAuthenticated(qint64 accountId) {
  for (const auto& call : calls_) {
    if (call->accountId != accountId || call->stopped) continue;
    call->historyRequested = false;
    requestHistory(*call);
  }
}

// --- Publishing ---

CallTranscriptionService::Call* CallTranscriptionService::selectCall() {
  std::vector<Call*> candidates;
  for (const auto& call : calls_)
    if (!call->stopped) candidates.push_back(call.get());
  // Newest first; of equal times the later seen.
  std::reverse(candidates.begin(), candidates.end());
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Call* a, const Call* b) { return b->createdAt.isBefore(a->createdAt); });
  Call* chosen = nullptr;
  if (remoteNumber_ && !remoteNumber_->isEmpty()) {
    for (Call* call : candidates) {
      const auto party = call->remoteParty();
      if (party && sameTranscriptionParty(*party, *remoteNumber_)) {
        chosen = call;
        break;
      }
    }
  }
  if (!chosen && !candidates.empty()) chosen = candidates.front();
  if (!chosen && selectedKey_) {
    for (const auto& call : calls_)
      if (call->key() == *selectedKey_) chosen = call.get();
  }
  if (chosen) selectedKey_ = chosen->key();
  return chosen;
}

void CallTranscriptionService::schedulePublish() {
  if (publishTimer_.isActive()) return;
  publishTimer_.start(kPublishDelayMs, [this] { publish(); });
}

void CallTranscriptionService::publish() {
  publishTimer_.stop();
  const Call* call = selectCall();
  if (!sessionActive_) return;
  QList<CallTranscriptionSegment> next;
  if (call) {
    next.reserve(static_cast<qsizetype>(call->lines.size()));
    for (const auto& line : call->lines) {
      if (line->text.trimmed().isEmpty()) continue;
      next.append({line->text, speakerLabel(line->isMe, line->speaker), line->timestamp, line->isFinal, line->eventId});
    }
  }
  segments.set(std::move(next));
  isListening.set(segments.isEmpty());
}

}  // namespace tolvane
