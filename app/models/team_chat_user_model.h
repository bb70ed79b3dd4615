#pragma once

#include "models/json_read.h"

namespace tolvane {

// A colleague as the team-chat user list gives it. Unlike the signed-in account (default "online"), a
// colleague without an agent state is "offline".
struct TeamChatUserModel {
  qint64 id = -1;  // the colleague's user id
  QString name;
  std::optional<QString> email;
  QString agentState = QStringLiteral("offline");
  std::optional<QString> extensionRoute;

  static TeamChatUserModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const TeamChatUserModel&) const = default;

  bool isOnline() const { return agentState == QLatin1String("online"); }
};

}  // namespace tolvane
