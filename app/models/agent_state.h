#pragma once

#include <QString>

#include <optional>

namespace tolvane {

enum class AgentState { Online, Away, DoNotDisturb, Offline };

// The agent (presence) state the backend reports, trimmed and in any case; anything unknown is offline.
AgentState agentStateFromApi(const std::optional<QString>& text);

}  // namespace tolvane
