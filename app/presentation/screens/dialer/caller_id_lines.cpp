/*
 * Gathers a user's phone lines into one ordered list and picks the line to present, where a
 * remembered choice wins over the list's order.
 */
#include "presentation/screens/dialer/caller_id_lines.h"

namespace tolvane {

QList<DidModel> callerIdLinesOf(const std::optional<UserModel>& user) {
  QList<DidModel> lines;
  if (!user) return lines;
  lines << user->dids;
  for (const CallQueuesModel& queue : user->callQueues) lines << queue.dids;
  if (user->organization) {
    lines << user->organization->organizationDids;
    for (const DidModel& fax : user->organization->faxDids)
      if (fax.id > 0) lines << fax;
  }
  return lines;
}

std::optional<DidModel> chooseCallerIdLine(const QList<DidModel>& lines, std::optional<qint64> rememberedId) {
  if (lines.isEmpty()) return std::nullopt;
  // A remembered id that is no longer among the lines falls through to the first line.
  if (rememberedId)
    for (const DidModel& line : lines)
      if (line.id == *rememberedId) return line;
  return lines.first();
}

}  // namespace tolvane
