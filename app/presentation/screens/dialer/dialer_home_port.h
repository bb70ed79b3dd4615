#pragma once

// The dialer as home reaches it: home's read marks reach the dialer's recent activity, home's own-number
// rule reads the dialer's caller-id line, a home row's "Call" goes through the dialer's usual checks, and a
// row's contact or SMS conversation opens on the contact's page.

#include "presentation/screens/home/home_ports.h"

namespace tolvane {

class DialerHomePort final : public HomeDialer {
 public:
  bool exists() const override;
  QString selectedLineNumber() const override;
  void dialNumber(const QString& number) override;
  void markSmsConversationAsRead(qint64 id, std::optional<qint64> userId) override;
  void markTeamChatAsRead(qint64 id, std::optional<qint64> userId) override;
  void openTeamChat(const TeamChatModel& chat, std::optional<qint64> userId) override;
  void openContactProfile(const QString& name, const QString& number) override;
  void openContactFromSms(const SmsModel& conversation) override;
};

}  // namespace tolvane
