/*
 * Holds what the user enters for a new meeting and turns it into a request. ScheduleMeetingSheet
 * writes the public fields directly, while the methods here normalise and check them. The current
 * time is passed in where it is needed, so no clock is read here.
 */
#include "presentation/screens/meetings/schedule_meeting_form.h"

#include <QRegularExpression>

namespace tolvane {
namespace {

// A moment may be up to this much in the past: the minute the user picked has begun already.
constexpr qint64 kPastGraceSeconds = 60;

// A missing address becomes an empty string, so callers need only test for emptiness.
QString emailOf(const TeamChatUserModel& c) { return c.email.value_or(QString()).trimmed(); }

}  // namespace

ScheduleMeetingForm::ScheduleMeetingForm(QList<TeamChatUserModel> colleagues, const QDateTime& now)
    : colleagues_(std::move(colleagues)) {
  // The hour is added to the full date and time, so 23:30 becomes 00:30 on the following day.
  const QDateTime start = now.toLocalTime().addSecs(3600);
  date = start.date();
  time = QTime(start.time().hour(), start.time().minute());
}

QList<TeamChatUserModel> ScheduleMeetingForm::filteredColleagues() const {
  const QString query = colleagueSearch.trimmed().toLower();
  if (query.isEmpty()) return colleagues_;
  QList<TeamChatUserModel> shown;
  for (const TeamChatUserModel& c : colleagues_)
    if (c.name.toLower().contains(query) || c.email.value_or(QString()).toLower().contains(query)) shown.append(c);
  return shown;
}

void ScheduleMeetingForm::toggle(qint64 colleagueId) {
  // QSet::remove returns false when the id was not in the set, and then it is inserted.
  if (!selected.remove(colleagueId)) selected.insert(colleagueId);
}

ScheduleMeetingForm::AddResult ScheduleMeetingForm::addOutsideAddress(const QString& typed) {
  const QString address = typed.trimmed().toLower();
  if (address.isEmpty()) return AddResult::Ignored;
  static const QRegularExpression valid(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  if (!valid.match(address).hasMatch()) return AddResult::Invalid;
  if (outsideAddresses.contains(address)) return AddResult::AlreadyThere;
  // Only selected colleagues count here; the address of an unselected one is added like any other.
  for (const TeamChatUserModel& c : colleagues_)
    if (selected.contains(c.id) && emailOf(c).toLower() == address) return AddResult::AlreadyThere;
  outsideAddresses.append(address);
  return AddResult::Added;
}

QDateTime ScheduleMeetingForm::scheduledAtLocal() const { return QDateTime(date, time); }

qint64 ScheduleMeetingForm::participantLimit() const {
  bool ok = false;
  const qint64 value = maxParticipants.trimmed().toLongLong(&ok);
  return ok ? value : 50;
}

std::variant<MeetingScheduleRequest, QString> ScheduleMeetingForm::submission(const QDateTime& now) const {
  if (title.trimmed().isEmpty()) return QStringLiteral("meetingTitle");
  if (participantLimit() < 2) return QStringLiteral("maxParticipantsMin");
  const QDateTime at = scheduledAtLocal();
  // secsTo is positive when the chosen moment has passed. For 10:00:00, a submission at 10:00:45
  // is accepted and one at 10:01:01 is refused.
  if (at.secsTo(now) > kPastGraceSeconds) return QStringLiteral("dateAndTime");
  MeetingScheduleRequest request;
  request.title = title.trimmed();
  request.scheduledAt = DateTime::fromQDateTime(at);
  request.passcode = passcode.trimmed();
  request.maxParticipants = participantLimit();
  request.waitingRoom = waitingRoom;
  request.allowGuests = allowGuests;
  request.allowScreenShare = allowScreenShare;
  request.muteOnEntry = muteOnEntry;
  request.invites = invites();
  return request;
}

QList<MeetingInvite> ScheduleMeetingForm::invites() const {
  QList<MeetingInvite> list;
  // An invitation goes out by e-mail: a colleague without an address cannot be sent one.
  for (const TeamChatUserModel& c : colleagues_)
    if (selected.contains(c.id) && !emailOf(c).isEmpty()) list.append({emailOf(c), c.id});
  for (const QString& address : outsideAddresses) list.append({address, std::nullopt});
  return list;
}

QString ScheduleMeetingForm::dateTimeLabel() const {
  return date.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(", ") + time.toString(QStringLiteral("HH:mm"));
}

}  // namespace tolvane
