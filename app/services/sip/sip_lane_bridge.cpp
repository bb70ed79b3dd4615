/*
 * Passes the core's lane requests on to the SIP services: releasing calls at logout goes to
 * CallManager, the rest to SipService.
 */
#include "services/sip/sip_lane_bridge.h"

#include "core/registry.h"
#include "services/session_neighbours.h"
#include "services/sip/call_manager.h"
#include "services/sip/sip_service.h"

namespace tolvane {
namespace {

// Holds no state: the services are looked up on each call, so installing the bridge doesn't create
// them by itself.
class SipServiceLanes final : public SipLaneControl {
 public:
  QCoro::Task<> releaseForLogout(std::optional<qint64> accountUserId) override {
    co_await CallManager::instance().releaseForLogout(accountUserId);
  }
  QCoro::Task<> syncLanes() override { co_await SipService::instance().syncLanes(); }
  QCoro::Task<> tearDownAll() override { co_await SipService::instance().tearDownAll(); }
  QCoro::Task<> registerAll() override { co_await SipService::instance().registerAll(); }
};

}  // namespace

void installSipLaneBridge() {
  Registry& registry = Registry::instance();
  if (!registry.isRegistered<SipLaneControl>())
    registry.lazyPut<SipLaneControl>([] { return new SipServiceLanes; }, {}, RegistryScope::Process);
}

}  // namespace tolvane
