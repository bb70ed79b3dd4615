/*
 * Gathers the lines an account can reach into one list without duplicates, and looks a line up in
 * it to tell whether outbound fax is blocked there. The order of the sources matters, because it
 * decides which copy of a line is kept.
 */
#include "services/fax/fax_lines.h"

#include "services/account_session_service.h"

#include <QSet>

namespace tolvane {

QList<DidModel> faxLinesOf(const std::optional<UserModel>& user) {
  QList<DidModel> lines;
  if (!user) return lines;
  QSet<qint64> taken;
  const auto take = [&](const QList<DidModel>& source) {
    for (const DidModel& line : source) {
      // If id 7 is in both faxDids and dids, the copy from faxDids stays.
      if (line.id < 1 || taken.contains(line.id)) continue;
      taken.insert(line.id);
      lines << line;
    }
  };
  if (user->organization) take(user->organization->faxDids);
  take(user->dids);
  for (const CallQueuesModel& queue : user->callQueues) take(queue.dids);
  if (user->organization) take(user->organization->organizationDids);
  return lines;
}

bool faxLineBlocked(std::optional<qint64> lineId) {
  if (!lineId) return false;
  for (const DidModel& line : faxLinesOf(AccountSessionService::instance().activeUser()))
    if (line.id == *lineId) return line.isFaxOutboundDisabled();
  return false;
}

}  // namespace tolvane
