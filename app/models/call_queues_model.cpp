#include "models/call_queues_model.h"

#include "models/contact_phone_utils.h"

namespace tolvane {
namespace {

std::optional<QString> usableName(const CallQueuesModel& queue) {
  const QString name = queue.name.trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

}  // namespace

CallQueuesModel CallQueuesModel::fromJson(const Json& j) {
  CallQueuesModel m;
  m.id = json::strictInt(j, "id").value_or(-1);
  m.name = json::text(j, "name");
  m.type = json::text(j, "type");
  m.routing = json::text(j, "routing");
  m.active = json::flag(j, "active");
  m.dids = json::objectList<DidModel>(j, "dids", json::NonObjects::Fail, "CallQueuesModel", DidModel::fromJson);
  return m;
}

Json CallQueuesModel::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["name"] = json::write(name);
  j["type"] = json::write(type);
  j["routing"] = json::write(routing);
  j["active"] = active;
  j["dids"] = json::write(dids);
  return j;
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
  if (!id || *id < 1) return std::nullopt;
  for (const auto& queue : queues) {
    if (queue.id == *id) return usableName(queue);
  }
  return std::nullopt;
}

std::optional<QString> CallQueueLabel::nameFromCandidates(const QList<CallQueuesModel>& queues,
                                                          const QList<std::optional<QString>>& candidates) {
  for (const auto& candidate : candidates) {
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
      if (did.id == line->id || phoneNumberMatches(did.number, number)) {
        return number + QStringLiteral("-(") + *name + QStringLiteral(")");
      }
    }
  }
  return number;
}

}  // namespace tolvane
