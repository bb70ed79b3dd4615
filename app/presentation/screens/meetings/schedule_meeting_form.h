#pragma once

// The input of the schedule sheet and its rules, apart from the widgets: the checks a submission must pass,
// the outside addresses, which colleagues a search shows, and the invitation list sent.

#include "models/team_chat_user_model.h"
#include "services/meetings/meetings_service.h"

#include <QDate>
#include <QSet>
#include <QStringList>
#include <QTime>

#include <optional>
#include <variant>

namespace tolvane {

class ScheduleMeetingForm {
 public:
  // Starts an hour from `now` (local), in whole minutes.
  ScheduleMeetingForm(QList<TeamChatUserModel> colleagues, const QDateTime& now);

  QString title;
  QDate date;
  QTime time;
  QString passcode;
  QString maxParticipants = QStringLiteral("50");
  bool waitingRoom = false;
  bool allowGuests = true;
  bool allowScreenShare = true;
  bool muteOnEntry = false;
  QString colleagueSearch;
  QSet<qint64> selected;
  QStringList outsideAddresses;

  const QList<TeamChatUserModel>& colleagues() const { return colleagues_; }
  QList<TeamChatUserModel> filteredColleagues() const;
  void toggle(qint64 colleagueId);

  enum class AddResult { Ignored, Added, AlreadyThere, Invalid };
  // Trimmed and in lower case; an address already listed or of a selected colleague is not added twice.
  AddResult addOutsideAddress(const QString& typed);

  QDateTime scheduledAtLocal() const;
  // The participant limit: empty or not a 64-bit number gives 50.
  qint64 participantLimit() const;
  // The request, or the key of the message that refuses it.
  std::variant<MeetingScheduleRequest, QString> submission(const QDateTime& now) const;
  // Selected colleagues in list order (by id, with their e-mail when they have one), then outside addresses.
  QList<MeetingInvite> invites() const;

  // "05/03/2025, 09:07".
  QString dateTimeLabel() const;

 private:
  QList<TeamChatUserModel> colleagues_;
};

}  // namespace tolvane
