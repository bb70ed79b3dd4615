/*
 * Converts queues through one field table and searches lists of queues for a name to show. The
 * searches walk the queues in list order, so that order decides when two queues hold the same
 * number, and they pass names through usableName, which turns a blank one into none.
 * nameFromCandidates builds on nameForDid, while formattedFromLine has its own loop because it
 * passes over unnamed queues.
 */
#include "models/call_queues_model.h"

#include "models/contact_phone_utils.h"
#include "models/json_fields.h"

namespace tolvane {
namespace {

std::optional<QString> usableName(const CallQueuesModel& queue) {
  const QString name = queue.name.trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

namespace rules = json::rules;
// Reading and writing share this table, so a new member needs an entry here to take part in
// either.
constexpr auto kCallQueuesFields = json::fields<CallQueuesModel>(
    std::tuple{
        json::field("id", &CallQueuesModel::id, rules::strictInt, -1),
        json::field("name", &CallQueuesModel::name, rules::text),
        json::field("type", &CallQueuesModel::type, rules::text),
        json::field("routing", &CallQueuesModel::routing, rules::text),
        json::field("active", &CallQueuesModel::active, rules::flag),
        json::field("dids", &CallQueuesModel::dids, rules::list<DidModel>(json::NonObjects::Fail)),
    },
    "CallQueuesModel");

}  // namespace

CallQueuesModel CallQueuesModel::fromJson(const Json& j) {
  return kCallQueuesFields.read(j);
}

Json CallQueuesModel::toJson() const {
  return kCallQueuesFields.write(*this);
}

std::optional<QString> CallQueueLabel::nameForDid(const QList<CallQueuesModel>& queues,
                                                  const std::optional<QString>& number) {
  const QString trimmed = number.value_or(QString()).trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  for (const auto& queue : queues) {
    for (const auto& did : queue.dids) {
      if (phoneNumberMatches(did.number, trimmed)) return usableName(queue);
    }
  }
  return std::nullopt;
}

std::optional<QString> CallQueueLabel::nameForId(const QList<CallQueuesModel>& queues, std::optional<qint64> id) {
  // Keeps -1, the id of a queue that has none, from matching such a queue.
  if (!id || *id < 1) return std::nullopt;
  for (const auto& queue : queues) {
    if (queue.id == *id) return usableName(queue);
  }
  return std::nullopt;
}

std::optional<QString> CallQueueLabel::nameFromCandidates(const QList<CallQueuesModel>& queues,
                                                          const QList<std::optional<QString>>& candidates) {
  for (const auto& candidate : candidates) {
    // Earlier candidates are preferred. One whose queue has a blank name gives none, and the next
    // is tried.
    if (auto name = nameForDid(queues, candidate)) return name;
  }
  return std::nullopt;
}

std::optional<QString> CallQueueLabel::formattedFromLine(const QList<CallQueuesModel>& queues,
                                                         const std::optional<DidModel>& line) {
  if (!line) return std::nullopt;
  const QString number = line->number.trimmed();
  if (number.isEmpty()) return std::nullopt;
  for (const auto& queue : queues) {
    const auto name = usableName(queue);
    if (!name) continue;
    for (const auto& did : queue.dids) {
      // An equal id is enough even when the numbers differ; the text still shows the line's own
      // number.
      if (did.id == line->id || phoneNumberMatches(did.number, number)) {
        return number + QStringLiteral("-(") + *name + QStringLiteral(")");
      }
    }
  }
  return number;
}

}  // namespace tolvane
