#include "presentation/screens/home/home_ports.h"

#include "core/registry.h"

namespace tolvane {

HomeDialer& HomeDialer::current() { return Registry::instance().service<HomeDialer>(); }

HomeNeighbours& HomeNeighbours::current() { return Registry::instance().service<HomeNeighbours>(); }

QCoro::Task<BaseResponseModel<QList<FaxConversation>>> HomeNeighbours::faxConversations(int, int) {
  BaseResponseModel<QList<FaxConversation>> empty;
  empty.success = true;
  empty.data = QList<FaxConversation>{};
  co_return empty;
}

}  // namespace tolvane
