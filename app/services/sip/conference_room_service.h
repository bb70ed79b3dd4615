#pragma once

// The PBX's conference rooms a host may take: admin numbers 88001 to 89000, each with a member number ("78" in
// place of the leading "88"; 89000 has none and is its own member number, so it is handed out only when no
// other room is free). Rooms are handed out in memory only, so a free room is taken at random: two users who
// merge at the same moment then rarely meet in one.

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

struct ConferenceRoomAllocation {
  QString roomNumber;
  QString adminUri;
  QString memberUri;
  bool operator==(const ConferenceRoomAllocation&) const = default;
};

// The user part of a SIP URI ("sip:88001@host;x" or in angle brackets); none for anything else.
std::optional<QString> userPartFromSipUri(const QString& text);
// The text reduced to its digits and "+".
QString digitsAndPlus(const QString& text);
// Whether a leg's digits name the room: equal, or ending with the room's digits (a prefixed form).
bool digitsMatchConferenceRoom(const QString& digits, const QString& room);
// The room number as the call screen shows it.
QString digitsForConferenceRoomDisplay(const QString& room);

class ConferenceRoomService {
 public:
  // Picks an index below the bound; tests hand in a fixed choice.
  using Pick = std::function<int(int bound)>;
  ConferenceRoomService();
  explicit ConferenceRoomService(Pick pick);
  static ConferenceRoomService& instance();

  // A free room, now handed out; none when all 1000 are.
  std::optional<ConferenceRoomAllocation> allocate();
  void release(const QString& roomNumber);
  bool isAllocated(const QString& roomNumber) const { return allocatedRooms_.contains(roomNumber.trimmed()); }

  static ConferenceRoomAllocation allocationFor(const QString& roomNumber);

 private:
  Pick pick_;
  QSet<QString> allocatedRooms_;
};

}  // namespace tolvane
