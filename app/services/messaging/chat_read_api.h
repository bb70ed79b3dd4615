#pragma once

// The server read receipt of a conversation, sent 400 ms after the last request for it and only when the
// conversation is still the one on screen then: a burst of requests sends one receipt, leaving the
// conversation in between sends none. The receipt acts for the account the open conversation belongs to
// (its organisation and token), which need not be the active one.

#include "core/clock.h"

#include <QHash>
#include <QString>

#include <memory>

namespace tolvane {

class ChatReadApi {
 public:
  static constexpr qint64 kDebounceMs = 400;

  // `type` is "sms", "team_chat" or "fax"; anything else, or an empty id, does nothing.
  static void schedule(const QString& type, const QString& id);
  static void schedule(const QString& type, qint64 id) { schedule(type, QString::number(id)); }
  // Drops the pending receipt of that conversation.
  static void cancel(const QString& type, const QString& id);
  static void cancel(const QString& type, qint64 id) { cancel(type, QString::number(id)); }

  static ChatReadApi& instance();
  ChatReadApi() = default;

 private:
  void start(const QString& type, const QString& id);
  void stop(const QString& tag);
  void fire(const QString& tag, const QString& type, const QString& id);

  QHash<QString, std::shared_ptr<ClockTimer>> pending_;
};

}  // namespace tolvane
