#include "models/team_chat_user_model.h"

namespace tolvane {

TeamChatUserModel TeamChatUserModel::fromJson(const Json& j) {
  TeamChatUserModel m;
  m.id = json::strictInt(j, "id").value_or(-1);
  m.name = json::text(j, "name");
  m.email = json::optionalText(j, "email");
  m.agentState = json::text(j, "agent_state", QStringLiteral("offline"));
  m.extensionRoute = json::optionalText(j, "extension_route");
  return m;
}

Json TeamChatUserModel::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = json::write(name);
  j["email"] = json::write(email);
  j["agent_state"] = json::write(agentState);
  j["extension_route"] = json::write(extensionRoute);
  return j;
}

}  // namespace tolvane
