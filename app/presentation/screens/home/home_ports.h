#pragma once

// What home asks of subsystems that are built elsewhere: the dialer and call engine (call back, the
// caller-id line, the panes beside the lists, its recent-activity read marks), the fax list, the contact
// directory and its flows, and the calendar reminders. Each is registered by its owner with
// `Registry::instance().put<...>(...)`; until then the inert defaults below stand (no dialer, no faxes,
// no cached contacts), which is what home does while the owner is absent.

#include "models/base_response_model.h"
#include "models/fax_conversation_model.h"
#include "models/sms_model.h"
#include "models/team_chat_model.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

// The dialer's screen controller as home sees it. `exists` is false until the dialer is registered; every
// other operation is then skipped by home.
class HomeDialer {
 public:
  virtual ~HomeDialer() = default;
  static HomeDialer& current();

  virtual bool exists() const { return false; }
  // The number of the selected caller-id line; empty when none.
  virtual QString selectedLineNumber() const { return {}; }
  // Places a call to a number already prepared for dialling.
  virtual void dialNumber(const QString& /*number*/) {}
  virtual void openContactProfile(const QString& /*name*/, const QString& /*number*/) {}
  virtual void openTeamChat(const TeamChatModel& /*chat*/, std::optional<qint64> /*userId*/) {}
  virtual void openContactFromSms(const SmsModel& /*conversation*/) {}
  virtual void markSmsConversationAsRead(qint64 /*id*/, std::optional<qint64> /*userId*/) {}
  virtual void markTeamChatAsRead(qint64 /*id*/, std::optional<qint64> /*userId*/) {}
};

// Fax list, contact directory and reminders.
class HomeNeighbours {
 public:
  virtual ~HomeNeighbours() = default;
  static HomeNeighbours& current();

  // The fax conversations, newest first; without the fax permission a successful empty reply.
  virtual QCoro::Task<BaseResponseModel<QList<FaxConversation>>> faxConversations(int limit, int page);
  virtual QCoro::Task<> ensureDirectoryLoaded() { co_return; }
  virtual QCoro::Task<> startCalendarReminders() { co_return; }
  virtual bool hasCachedContact(const QString& /*number*/) const { return false; }
  // The directory's name for a number; empty when it has none.
  virtual QString cachedDisplayName(const QString& /*number*/) const { return {}; }
  // Messaging flows: a new SMS to a number, or the message flow of the number's saved contact.
  virtual void sendText(const QString& /*number*/) {}
  // The contact sheet for `number`: its saved contact to update, else a new contact prefilled with
  // `prefillName` (may be empty) and the number.
  virtual void saveContact(const QString& /*number*/, const QString& /*prefillName*/) {}
};

}  // namespace tolvane
