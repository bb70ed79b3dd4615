#include "presentation/program/program_neighbour_services.h"

#include "presentation/desktop/desktop_window_service.h"
#include "services/session_neighbours.h"
#include "services/sip/call_manager.h"

namespace tolvane {

ProgramNeighbourServices::ProgramNeighbourServices(CallManager& calls, DesktopWindowService& window, QObject* parent)
    : NeighbourServices(parent), calls_(calls), window_(window) {}

namespace {

// The frame keeps its own copy of the hook: the window's step may be replaced while it runs.
QCoro::Task<> runHookThenEndCalls(std::function<QCoro::Task<>()> hook) {
  if (hook) co_await hook();
  co_await endCallsAndRegistrations();
}

}  // namespace

// The window runs the quit steps; the start-up's hook goes first, then every other call and registration ends.
void ProgramNeighbourServices::setBeforeQuitHook(std::function<QCoro::Task<>()> hook) {
  NeighbourServices::setBeforeQuitHook(hook);
  window_.onBeforeQuit = [hook] { return runHookThenEndCalls(hook); };
}

void ProgramNeighbourServices::showAndFocusWindow() { window_.showAndFocusWindow(); }
void ProgramNeighbourServices::revealWindowAfterStartUp() { window_.revealAfterStartUp(); }

bool ProgramNeighbourServices::incomingCallRinging() const { return calls_.hasIncomingCall(); }

bool ProgramNeighbourServices::awaitingSipForIncoming() const { return calls_.awaitingSipForIncoming(); }

std::optional<qint64> ProgramNeighbourServices::incomingCallAccountId() const { return calls_.incomingAccountUserId(); }

QCoro::Task<> ProgramNeighbourServices::hangup() { co_await calls_.hangup(); }

QCoro::Task<> ProgramNeighbourServices::silenceIncomingRingtone() { co_await calls_.silenceIncomingRingtone(); }

}  // namespace tolvane
