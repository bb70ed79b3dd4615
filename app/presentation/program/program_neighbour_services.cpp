#include "presentation/program/program_neighbour_services.h"

#include "presentation/desktop/desktop_window_service.h"
#include "services/sip/call_manager.h"

namespace tolvane {

ProgramNeighbourServices::ProgramNeighbourServices(CallManager& calls, DesktopWindowService& window, QObject* parent)
    : NeighbourServices(parent), calls_(calls), window_(window) {}

// The window runs the quit steps with the start-up's hook alone. The registrations are left to lapse at the
// registrar: an un-REGISTER would also end the device's push registration, which outlives a quit.
void ProgramNeighbourServices::setBeforeQuitHook(std::function<QCoro::Task<>()> hook) {
  NeighbourServices::setBeforeQuitHook(hook);
  window_.onBeforeQuit = std::move(hook);
}

void ProgramNeighbourServices::showAndFocusWindow() { window_.showAndFocusWindow(); }
void ProgramNeighbourServices::revealWindowAfterStartUp() { window_.revealAfterStartUp(); }

bool ProgramNeighbourServices::incomingCallRinging() const { return calls_.hasIncomingCall(); }

bool ProgramNeighbourServices::awaitingSipForIncoming() const { return calls_.awaitingSipForIncoming(); }

std::optional<qint64> ProgramNeighbourServices::incomingCallAccountId() const { return calls_.incomingAccountUserId(); }

QCoro::Task<> ProgramNeighbourServices::hangup() { co_await calls_.hangup(); }

QCoro::Task<> ProgramNeighbourServices::silenceIncomingRingtone() { co_await calls_.silenceIncomingRingtone(); }

}  // namespace tolvane
