#pragma once

// The start-up's neighbours as the program has them: the ringing call that the volume keys and Escape
// silence, the hang-up that quitting runs first (handed to the window, which runs it before it closes),
// the call bubble's coordinator and the window in front.

#include <functional>

#include "presentation/bindings/neighbour_services.h"

namespace tolvane {

class CallManager;
class DesktopWindowService;

class ProgramNeighbourServices final : public NeighbourServices {
  Q_OBJECT
 public:
  ProgramNeighbourServices(CallManager& calls, DesktopWindowService& window, QObject* parent = nullptr);

  void setBeforeQuitHook(std::function<QCoro::Task<>()> hook) override;
  void showAndFocusWindow() override;
  void revealWindowAfterStartUp() override;

  bool incomingCallRinging() const override;
  bool awaitingSipForIncoming() const override;
  std::optional<qint64> incomingCallAccountId() const override;
  QCoro::Task<> hangup() override;
  QCoro::Task<> silenceIncomingRingtone() override;

 private:
  CallManager& calls_;
  DesktopWindowService& window_;
};

}  // namespace tolvane
