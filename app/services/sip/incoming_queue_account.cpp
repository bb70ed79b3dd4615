/*
 * Turns a user's session into the QueueAccount that queue naming matches against; a user without
 * an organization passes an empty code, so only the bare extension route can become an own
 * identity.
 */
#include "services/account_session_service.h"
#include "services/authentication_service.h"
#include "services/sip/incoming_queue_naming.h"

namespace tolvane {

QueueAccount QueueAccount::forAccount(std::optional<qint64> accountUserId) {
  const AccountSessionService& sessions = AccountSessionService::instance();
  std::optional<UserModel> user = accountUserId ? sessions.session(*accountUserId) : std::nullopt;
  if (!user) user = sessions.activeUser();
  if (!user) user = AuthService::instance().user.value();
  if (!user) return {};
  return {user->callQueues,
          identityUserParts(user->extensionRoute, user->organization ? user->organization->code : QString())};
}

}  // namespace tolvane
