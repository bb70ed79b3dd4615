/*
 * Hands out conference rooms from a fixed range and builds the SIP addresses for host and parties.
 * The set of allocated rooms is the sole record of what is taken: allocate adds to it, release
 * removes from it, and nothing is asked of the PBX. The free functions below compare and show room
 * numbers and keep no state.
 */
#include "services/sip/conference_room_service.h"

#include "base/random.h"
#include "core/config/app_config.h"
#include "core/registry.h"


#include <algorithm>

#include <vector>

namespace tolvane {
namespace {

constexpr int kFirstRoom = 88001;
constexpr int kRooms = 1000;

}  // namespace

ConferenceRoomService::ConferenceRoomService()
    : ConferenceRoomService([](int bound) { return static_cast<int>(base::Random::current().bounded(bound)); }) {}

ConferenceRoomService::ConferenceRoomService(Pick pick) : pick_(std::move(pick)) {}

ConferenceRoomService& ConferenceRoomService::instance() {
  return Registry::instance().service<ConferenceRoomService>();
}

ConferenceRoomAllocation ConferenceRoomService::allocationFor(const QString& roomNumber) {
  const QString host = AppConfig::current().sipWsHost;
  // Room 88001 gives member 78001; 89000 does not start with "88" and stays as it is.
  const QString member =
      roomNumber.startsWith(QLatin1String("88")) ? QStringLiteral("78") + roomNumber.mid(2) : roomNumber;
  return {roomNumber, QStringLiteral("sip:%1@%2").arg(roomNumber, host), QStringLiteral("sip:%1@%2").arg(member, host)};
}

std::optional<ConferenceRoomAllocation> ConferenceRoomService::allocate() {
  std::vector<QString> free;
  free.reserve(kRooms);
  for (int i = 0; i < kRooms; ++i) {
    QString room = QString::number(kFirstRoom + i);
    if (!allocatedRooms_.contains(room)) free.push_back(std::move(room));
  }
  if (free.empty()) return std::nullopt;
  // The last room's member number is its own admin number: the parties sent there would join as hosts.
  if (free.size() > 1 && free.back() == QString::number(kFirstRoom + kRooms - 1)) free.pop_back();
  const int chosen = pick_(static_cast<int>(free.size()));
  // The clamp keeps an index from an injected pick inside the list: -1 takes the first free room,
  // one past the end takes the last.
  const QString room = free.at(static_cast<size_t>(std::clamp(chosen, 0, static_cast<int>(free.size()) - 1)));
  allocatedRooms_.insert(room);
  return allocationFor(room);
}

// For example "+1 (555) 010" becomes "+1555010".
QString digitsAndPlus(const QString& text) {
  QString out;
  for (const QChar c : text)
    if (c.isDigit() || c == QLatin1Char('+')) out += c;
  return out;
}

std::optional<QString> userPartFromSipUri(const QString& text) {
  QString uri = text.trimmed();
  if (uri.startsWith(QLatin1Char('<')) && uri.endsWith(QLatin1Char('>'))) uri = uri.mid(1, uri.size() - 2);
  // Lower case is used for the test alone, so the user part keeps its case; "sips:" is not
  // accepted.
  if (!uri.toLower().startsWith(QLatin1String("sip:"))) return std::nullopt;
  const QString rest = uri.mid(4);
  const qsizetype at = rest.indexOf(QLatin1Char('@'));
  // Covers both a missing "@" (-1) and an empty user part (0).
  if (at <= 0) return std::nullopt;
  const QString user = rest.left(at).section(QLatin1Char(';'), 0, 0).trimmed();
  if (user.isEmpty()) return std::nullopt;
  return user;
}

bool digitsMatchConferenceRoom(const QString& digits, const QString& room) {
  const QString a = digitsAndPlus(digits);
  const QString b = digitsAndPlus(room);
  // Every string ends with the empty string, so without this check an empty room would match any
  // leg.
  if (a.isEmpty() || b.isEmpty()) return false;
  // Digits "988001" match room "88001", but "8001" does not: a prefix is allowed on the leg's side
  // alone.
  return a == b || a.endsWith(b);
}

QString digitsForConferenceRoomDisplay(const QString& room) {
  const QString digits = digitsAndPlus(room);
  return digits.isEmpty() ? room : digits;
}

// Trimmed as in isAllocated; releasing a room that is not taken changes nothing.
void ConferenceRoomService::release(const QString& roomNumber) { allocatedRooms_.remove(roomNumber.trimmed()); }

}  // namespace tolvane
