/*
 * Maps a colleague between JSON and TeamChatUserModel through one field table, which fromJson
 * reads and toJson writes, so both directions share the same keys.
 */
#include "models/team_chat_user_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
// The "offline" fallback repeats the member's default in the header; change both together, or a
// default-built colleague and one read without a state would differ.
constexpr auto kTeamChatUserFields = json::fields<TeamChatUserModel>(
    std::tuple{
        json::field("id", &TeamChatUserModel::id, rules::strictInt, -1),
        json::field("name", &TeamChatUserModel::name, rules::text),
        json::field("email", &TeamChatUserModel::email, rules::optionalText),
        json::field("agent_state", &TeamChatUserModel::agentState, rules::optionalText, "offline"),
        json::field("extension_route", &TeamChatUserModel::extensionRoute, rules::optionalText),
    },
    "TeamChatUserModel");

}  // namespace

TeamChatUserModel TeamChatUserModel::fromJson(const Json& j) {
  return kTeamChatUserFields.read(j);
}

Json TeamChatUserModel::toJson() const {
  return kTeamChatUserFields.write(*this);
}

}  // namespace tolvane
