#pragma once

// The meetings tab's small modal questions: a yes-or-no confirmation, a passcode, and the name and passcode
// of a join by link. Each answers none (or no) when dismissed, and also when the window goes while it is open.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tolvane {

struct JoinDetails {
  QString name;
  QString passcode;  // empty when none was typed
};

// `cancelLabel` names the refusing button ("Cancel" when empty).
QCoro::Task<bool> confirmMeetingAction(QString title, QString text, QString confirmLabel, QString cancelLabel = {});
// The trimmed passcode, possibly empty.
QCoro::Task<std::optional<QString>> promptMeetingPasscode();
// `showPasscode` adds the passcode field; `passcodeRequired` refuses an empty one.
QCoro::Task<std::optional<JoinDetails>> promptJoinDetails(QString initialName, bool passcodeRequired, bool showPasscode);

}  // namespace tolvane
