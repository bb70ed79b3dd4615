/*
 * Maps presence text to a state by exact comparison after trimming and lowercasing: " DND " gives
 * DoNotDisturb, while a missing value becomes empty text and falls through to Offline.
 */
#include "models/agent_state.h"

namespace tolvane {

AgentState agentStateFromApi(const std::optional<QString>& text) {
  const QString s = text.value_or(QString()).trimmed().toLower();
  if (s == QLatin1String("online")) return AgentState::Online;
  if (s == QLatin1String("away")) return AgentState::Away;
  if (s == QLatin1String("dnd") || s == QLatin1String("do_not_disturb") || s == QLatin1String("do-not-disturb") ||
      s == QLatin1String("donotdisturb"))
    return AgentState::DoNotDisturb;
  return AgentState::Offline;
}

}  // namespace tolvane
