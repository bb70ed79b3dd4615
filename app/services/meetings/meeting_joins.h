#pragma once

// How a pasted link or code, a new instant meeting or an admission answer becomes a session with the room's
// address and token: the host's own join, the guest join, the exchange of slug and join code, and the
// waiting room's verdict in each reply. Method, address and status are logged, never a reply (replies carry
// room tokens). The joins are not serialised; each session reached is handed to the keeper as it comes.

#include "models/meeting_model.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <string>

#include <optional>

namespace tolvane {

// How the meeting services word their failures and tag their log lines.
namespace meeting_failure {
// The user's own failure text for `key`: thrown as a DataException with code -1 and written to the error log.
[[noreturn]] void raise(const char* key);
const QString& tag();
// A failure as the log lines give it: with the backend's code.
QString describe(const std::exception_ptr& failure);
}  // namespace meeting_failure

// The server put the joiner in the meeting's waiting room. Not a DataException: callers catch it to open
// the waiting room with these values.
class WaitingRoomException : public std::exception {
 public:
  WaitingRoomException(QString slug, QString identity, QString joinProof);

  const QString& slug() const { return slug_; }
  const QString& identity() const { return identity_; }
  // The guest's own credential for the admission check; never logged.
  const QString& joinProof() const { return joinProof_; }
  // "WaitingRoomException(slug: <slug>, identity: <identity>)".
  QString toString() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString slug_;
  QString identity_;
  QString joinProof_;
  std::string what_;
};

// Where the joins keep the session of the meeting being joined.
class MeetingSessionKeeper {
 public:
  virtual void keepSession(const MeetingSession& session) = 0;

 protected:
  ~MeetingSessionKeeper() = default;
};

class MeetingJoins {
 public:
  explicit MeetingJoins(MeetingSessionKeeper& keeper) : keeper_(keeper) {}

  // A link with a join code goes through the host join, else the exchange of slug and code; a code alone
  // joins as a guest (a blank name as "Guest"). Throws DataException or WaitingRoomException.
  QCoro::Task<MeetingSession> join(QString guestName, QString linkOrSlug, std::optional<QString> passcode,
                                   bool skipAdmissionCheck);
  // A new instant meeting, joined as its host.
  QCoro::Task<MeetingSession> createInstant(QString title);
  // The admission answer's session object, read under `slug`.
  QCoro::Task<MeetingSession> admitted(Json sessionObject, QString slug);
  // The session with the room's address and token: unchanged when it has them, else the join-code
  // exchange's answer merged into it. Always honours the waiting room.
  QCoro::Task<MeetingSession> exchangeForLiveKit(MeetingSession session);
  // "user-<id>" of the signed-in user; none when nobody is signed in.
  static std::optional<QString> identity();

 private:
  // Host join: a session without room credentials when nobody is signed in, the server refuses or the
  // reply is unusable.
  QCoro::Task<MeetingSession> tryJoinHost(QString slug, std::optional<QString> passcode, bool skipAdmissionCheck);
  QCoro::Task<MeetingSession> joinBySlug(QString slug, QString guestName, std::optional<QString> passcode,
                                         bool skipAdmissionCheck);
  // Likewise: the created meeting as its host would join it, or a session without credentials.
  QCoro::Task<MeetingSession> hostJoinForCreated(MeetingSession created);

  MeetingSessionKeeper& keeper_;
};

}  // namespace tolvane
