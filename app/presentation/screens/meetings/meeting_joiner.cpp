#include "presentation/screens/meetings/meeting_joiner.h"

#include "core/exception/data_exception.h"
#include "core/locales/translate.h"
#include "core/registry.h"

namespace tolvane {

MeetingJoiner& MeetingJoiner::current() {
  if (auto* joiner = Registry::instance().find<MeetingJoiner>()) return *joiner;
  static UnavailableMeetingJoiner standIn;
  return standIn;
}

QCoro::Task<> UnavailableMeetingJoiner::createAndConnect(QString) {
  throw DataException(translate(QStringLiteral("meetingRoomsUnavailable")));
  co_return;
}

QCoro::Task<std::optional<MeetingWaitingRoomArgs>> UnavailableMeetingJoiner::joinAndConnect(MeetingJoinRequest) {
  throw DataException(translate(QStringLiteral("meetingRoomsUnavailable")));
  co_return std::nullopt;
}

}  // namespace tolvane
