/*
 * Sorts a user's lines into groups by origin, flattens them into one ordered list for picking a
 * fallback, and produces the texts that name a line. The functions keep no state and work on the
 * record passed in, so results must be computed again when the user changes.
 */
#include "presentation/widgets/did_selector/did_line_groups.h"

#include "core/locales/string_constants.h"

namespace tolvane {

namespace {

// "  Sales " becomes "Sales", while a name of spaces alone becomes none.
std::optional<QString> nonBlank(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString callsOnlyLabel(const DidModel& line) {
  return line.number + QStringLiteral(" · ") + StringConstants().outgoingCallsOnly();
}

}  // namespace

DidLineGroups DidLineGroups::of(const std::optional<UserModel>& user, bool offerFaxOnlyLines) {
  DidLineGroups groups;
  if (!user) return groups;
  groups.assigned = user->dids;
  // A line held by two queues is entered twice, once under each queue's name.
  for (const CallQueuesModel& queue : user->callQueues)
    for (const DidModel& line : queue.dids) groups.queue << QueueLine{line, nonBlank(queue.name)};
  if (user->organization) groups.direct = user->organization->organizationDids;
  if (offerFaxOnlyLines) groups.faxOnly = faxOnlyLinesOf(user);
  return groups;
}

QList<DidModel> DidLineGroups::candidates(bool faxScreen) const {
  QList<DidModel> lines;
  if (faxScreen) lines << faxOnly;
  lines << assigned;
  for (const QueueLine& entry : queue) lines << entry.line;
  lines << direct;
  if (!faxScreen) lines << faxOnly;
  return lines;
}

bool isSameLine(const DidModel& a, const DidModel& b) { return a == b || a.id == b.id; }

QList<DidModel> faxOnlyLinesOf(const std::optional<UserModel>& user) {
  QList<DidModel> lines;
  if (!user || !user->organization) return lines;
  for (const DidModel& fax : user->organization->faxDids)
    if (fax.id > 0) lines << fax;
  return lines;
}

// Matches by id alone; a line whose id is 0 or less is never fax-only, because such records are
// filtered out of the list.
bool isFaxOnlyLine(const std::optional<UserModel>& user, const DidModel& line) {
  for (const DidModel& fax : faxOnlyLinesOf(user))
    if (fax.id == line.id) return true;
  return false;
}

// A match returns the caller's own record, not the candidate's: with id 7 selected and a candidate
// of id 9 under the same number, id 7 is kept.
DidModel keepAvailableLine(const DidModel& selected, const QList<DidModel>& candidates) {
  if (candidates.isEmpty()) return selected;
  for (const DidModel& line : candidates)
    if (line.id == selected.id || line.number == selected.number) return selected;
  return candidates.first();
}

bool isCallOnlyFaxLine(const std::optional<UserModel>& user, const DidModel& line, DidSelectorMode mode) {
  return mode.offerFaxOnlyLines && !mode.faxScreen && isFaxOnlyLine(user, line);
}

QString selectedLineLabel(const std::optional<UserModel>& user, const DidModel& line, DidSelectorMode mode) {
  if (isCallOnlyFaxLine(user, line, mode)) return callsOnlyLabel(line);
  if (user) {
    for (const CallQueuesModel& queue : user->callQueues) {
      const std::optional<QString> name = nonBlank(queue.name);
      // Unnamed queues are passed over, so a later named queue holding the line can still supply
      // the name.
      if (!name) continue;
      for (const DidModel& queueLine : queue.dids)
        if (queueLine.id == line.id || queueLine.number == line.number) return lineTileLabel(line, name, false);
    }
  }
  return line.number;
}

// Calls-only text wins over a queue name. Otherwise number 100 in queue Sales reads "100-(Sales)".
QString lineTileLabel(const DidModel& line, const std::optional<QString>& queueName, bool callsOnly) {
  if (callsOnly) return callsOnlyLabel(line);
  if (queueName && !queueName->isEmpty()) return line.number + QStringLiteral("-(") + *queueName + QStringLiteral(")");
  return line.number;
}

}  // namespace tolvane
