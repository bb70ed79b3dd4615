#include "services/sip/conference_room_service.h"

#include "core/config/app_config.h"
#include "core/registry.h"

#include <QRandomGenerator>

#include <algorithm>

#include <vector>

namespace tolvane {
namespace {

constexpr int kFirstRoom = 88001;
constexpr int kRooms = 1000;

}  // namespace

ConferenceRoomService::ConferenceRoomService()
    : ConferenceRoomService([](int bound) { return static_cast<int>(QRandomGenerator::global()->bounded(bound)); }) {}

ConferenceRoomService::ConferenceRoomService(Pick pick) : pick_(std::move(pick)) {}

ConferenceRoomService& ConferenceRoomService::instance() {
  return Registry::instance().service<ConferenceRoomService>();
}

ConferenceRoomAllocation ConferenceRoomService::allocationFor(const QString& roomNumber) {
  const QString host = AppConfig::current().sipWsHost;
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
  const int chosen = pick_(static_cast<int>(free.size()));
  const QString room = free.at(static_cast<size_t>(std::clamp(chosen, 0, static_cast<int>(free.size()) - 1)));
  allocatedRooms_.insert(room);
  return allocationFor(room);
}

void ConferenceRoomService::release(const QString& roomNumber) { allocatedRooms_.remove(roomNumber.trimmed()); }

}  // namespace tolvane
