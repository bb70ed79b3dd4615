#include "services/sip/call_socket_hints.h"

#include "core/registry.h"
#include "services/sip/call_manager.h"
#include "services/socket_event_ports.h"

namespace tolvane {
namespace {

class CallManagerSocketHints final : public IncomingCallHints {
 public:
  explicit CallManagerSocketHints(CallManager& calls) : calls_(calls) {}

  void mergeIncomingCallAccountHint(qint64 accountUserId, const std::optional<QString>& name,
                                    const std::optional<QString>& email) override {
    calls_.mergeIncomingCallAccountHint(accountUserId, name, email);
  }
  void mergeIncomingCallQueueHint(std::optional<qint64> accountUserId, const std::optional<QString>& queueName,
                                  const std::optional<PayloadNumber>& queueId,
                                  const std::optional<QString>& calledNumber) override {
    calls_.mergeIncomingCallQueueHint(accountUserId, queueName, calledNumber,
                                      queueId ? queueId->truncated() : std::nullopt);
  }
  void announceIncomingCall(const NotificationData& call) override {
    [[maybe_unused]] auto seeding = calls_.announceIncomingCall(call);
  }

 private:
  CallManager& calls_;
};

}  // namespace

void installCallSocketHints(CallManager& calls) {
  Registry::instance().put<IncomingCallHints>(new CallManagerSocketHints(calls), {}, RegistryScope::Process);
}

}  // namespace tolvane
