#include "models/team_chat_user_model.h"

#include "models/json_fields.h"

namespace tolvane {
namespace {

namespace rules = json::rules;
using M = TeamChatUserModel;
constexpr auto kFields = json::fields<M>(
    std::tuple{
        json::field("id", &M::id, rules::strictInt, -1),
        json::field("name", &M::name, rules::text),
        json::field("email", &M::email, rules::optionalText),
        json::field("agent_state", &M::agentState, rules::optionalText, "offline"),
        json::field("extension_route", &M::extensionRoute, rules::optionalText),
    },
    "TeamChatUserModel");

}  // namespace

TeamChatUserModel TeamChatUserModel::fromJson(const Json& j) {
  return kFields.read(j);
}

Json TeamChatUserModel::toJson() const {
  return kFields.write(*this);
}

}  // namespace tolvane
