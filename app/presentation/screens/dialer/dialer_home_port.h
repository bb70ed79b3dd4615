#pragma once

// The dialer as home reaches it: home's read marks reach the dialer's recent activity, home's own-number
// rule reads the dialer's caller-id line, and a home row's "Call" goes through the dialer's usual checks.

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
};

}  // namespace tolvane
