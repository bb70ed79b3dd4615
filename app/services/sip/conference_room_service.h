#pragma once

// The PBX's conference rooms a host may take: admin numbers 88001 to 89000, each with a member number ("78" in
// place of the leading "88"; 89000 has none and is its own member number). Rooms are handed out in memory
// only, so a free room is taken at random: two users who merge at the same moment then rarely meet in one.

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
