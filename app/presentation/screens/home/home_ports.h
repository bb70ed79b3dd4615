#pragma once

// What home asks of subsystems that are built elsewhere: the dialer and call engine (call back, the
// caller-id line, the panes beside the lists, its recent-activity read marks), the fax list, the contact
// directory and its flows, and the calendar reminders. Each is registered by its owner with
// `Registry::instance().put<...>(...)` in the program's composition.

#include "models/base_response_model.h"
#include "models/fax_conversation_model.h"
#include "models/sms_model.h"
#include "models/team_chat_model.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace tolvane {

// The dialer's screen controller as home sees it. `exists` is false while no dialer controller is
// registered; home then skips every other operation.
class HomeDialer {
 public:
  virtual ~HomeDialer() = default;
  static HomeDialer& current();

  virtual bool exists() const = 0;
  // The number of the selected caller-id line; empty when none.
  virtual QString selectedLineNumber() const = 0;
  // Places a call to a number already prepared for dialling.
  virtual void dialNumber(const QString& number) = 0;
  virtual void openContactProfile(const QString& name, const QString& number) = 0;
  virtual void openTeamChat(const TeamChatModel& chat, std::optional<qint64> userId) = 0;
  virtual void openContactFromSms(const SmsModel& conversation) = 0;
  virtual void markSmsConversationAsRead(qint64 id, std::optional<qint64> userId) = 0;
  virtual void markTeamChatAsRead(qint64 id, std::optional<qint64> userId) = 0;
};

// Fax list, contact directory and reminders.
class HomeNeighbours {
 public:
  virtual ~HomeNeighbours() = default;
  static HomeNeighbours& current();

  // The fax conversations, newest first; without the fax permission a successful empty reply.
  virtual QCoro::Task<BaseResponseModel<QList<FaxConversation>>> faxConversations(int limit, int page) = 0;
  virtual QCoro::Task<> ensureDirectoryLoaded() = 0;
  virtual QCoro::Task<> startCalendarReminders() = 0;
  virtual bool hasCachedContact(const QString& number) const = 0;
  // The directory's name for a number; empty when it has none.
  virtual QString cachedDisplayName(const QString& number) const = 0;
  // Messaging flows: a new SMS to a number, or the message flow of the number's saved contact.
  virtual void sendText(const QString& number) = 0;
  // The contact sheet for `number`: its saved contact to update, else a new contact prefilled with
  // `prefillName` (may be empty) and the number.
  virtual void saveContact(const QString& number, const QString& prefillName) = 0;
};

}  // namespace tolvane
