#pragma once

// The caller-id lines a user may choose, grouped by where they come from, and how a line is named in the
// selector field and in the line sheet. Shared by the dialer, the messages list and the fax screen.

#include "models/did_model.h"
#include "models/user_model.h"

#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

struct DidSelectorMode {
  bool faxScreen = false;
  bool offerFaxOnlyLines = true;
};

struct QueueLine {
  DidModel line;
  std::optional<QString> queueName;  // trimmed; none when blank
  bool operator==(const QueueLine&) const = default;
};

struct DidLineGroups {
  QList<DidModel> assigned;
  QList<QueueLine> queue;
  QList<DidModel> direct;
  QList<DidModel> faxOnly;  // empty unless fax-only lines are offered

  // No user gives empty groups.
  static DidLineGroups of(const std::optional<UserModel>& user, bool offerFaxOnlyLines);
  // Every line in the order the sheet falls back on: on the fax screen the fax lines lead, elsewhere they close.
  QList<DidModel> candidates(bool faxScreen) const;
};

// Two lines are the same choice when equal as records or when they share an id.
bool isSameLine(const DidModel& a, const DidModel& b);
// The organisation's fax lines with a positive id.
QList<DidModel> faxOnlyLinesOf(const std::optional<UserModel>& user);
bool isFaxOnlyLine(const std::optional<UserModel>& user, const DidModel& line);

// `selected` while some candidate has its id or number, else the first candidate; kept without candidates.
DidModel keepAvailableLine(const DidModel& selected, const QList<DidModel>& candidates);

// The field shows a fax-only line that may only place calls.
bool isCallOnlyFaxLine(const std::optional<UserModel>& user, const DidModel& line, DidSelectorMode mode);
// The field's text: calls-only form, else the number with the first named queue holding it, else the number.
QString selectedLineLabel(const std::optional<UserModel>& user, const DidModel& line, DidSelectorMode mode);
// A sheet tile's text.
QString lineTileLabel(const DidModel& line, const std::optional<QString>& queueName, bool callsOnly);

}  // namespace tolvane
