#pragma once

// A call queue (a group number that rings several users) and the rules that name the queue behind a
// called number, a queue id or a caller-id line.

#include "models/did_model.h"

namespace tolvane {

struct CallQueuesModel {
  qint64 id = -1;
  QString name;
  QString type;
  QString routing;
  bool active = false;
  QList<DidModel> dids;  // the numbers that ring this queue

  // Fails on a "dids" array holding a non-object and on failures of the DID reader.
  static CallQueuesModel fromJson(const Json& json);
  Json toJson() const;
  bool operator==(const CallQueuesModel&) const = default;
};

// Numbers are matched by their identity digits. None of these fails: unusable input gives none.
struct CallQueueLabel {
  // The first queue holding a DID that matches the number decides, even when its name is blank.
  static std::optional<QString> nameForDid(const QList<CallQueuesModel>& queues, const std::optional<QString>& number);
  static std::optional<QString> nameForId(const QList<CallQueuesModel>& queues, std::optional<qint64> id);
  static std::optional<QString> nameFromCandidates(const QList<CallQueuesModel>& queues,
                                                   const QList<std::optional<QString>>& candidates);
  // "N-(Queue)" for a line that a named queue holds, else the line's number alone.
  static std::optional<QString> formattedFromLine(const QList<CallQueuesModel>& queues,
                                                  const std::optional<DidModel>& line);
};

}  // namespace tolvane
