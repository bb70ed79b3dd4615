/*
 * Wires the bubble together once: it builds the engine adapter, the window factory and a bars
 * value, hands them by reference to a host, gives the host callbacks into the main window, and
 * starts the coordinator last. The callbacks hold guarded pointers, so they do nothing once their
 * target is gone.
 */
#include "presentation/desktop/call_bubble/call_bubble_program.h"

#include "presentation/navigation/navigator.h"
#include "core/registry.h"
#include "presentation/bindings/shell_neighbours.h"
#include "presentation/desktop/call_bubble/desktop_call_bubble_coordinator.h"
#include "presentation/desktop/call_bubble/in_process_windows.h"
#include "presentation/desktop/desktop_window_service.h"
#include "presentation/screens/call/call_control_sheets.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/screens/call/engine_call.h"
#include "services/sip/call_manager.h"
#include "services/sip/sip_service.h"

#include <QPointer>

namespace tolvane {
namespace {

void openSheet(CallBubbleSheet sheet) {
  Navigator* nav = Navigator::main();
  if (!nav) return;
  // The controller is looked up when the frame callback runs, not when the sheet is requested; if
  // there is none by then, no sheet opens.
  nav->afterNextFrame([sheet] {
    CallController* controller = Registry::instance().find<CallController>();
    if (!controller) return;
    switch (sheet) {
      case CallBubbleSheet::DtmfKeypad:
        showDtmfKeypadSheet(*controller);
        break;
      case CallBubbleSheet::TransferType:
        showTransferTypeSheet(*controller);
        break;
      case CallBubbleSheet::VoiceTranscription:
        showVoiceTranscriptionSheet(*controller);
        break;
    }
  });
}

// Takes the guarded pointer by value, so the coroutine owns its copy while it waits; with the host
// already gone it completes at once.
QCoro::Task<> closeBubble(QPointer<DesktopCallBubbleHost> host) {
  if (host) co_await host->close();
}

}  // namespace

void installCallBubble(DesktopWindowService& window) {
  auto* engine = new EngineCall(SipService::instance(), CallManager::instance());
  auto* windows = new InProcessWindows(makeCallBubbleWindow);
  // The host keeps its own copy of the bars: the neighbour that publishes them may be replaced.
  auto* bars = new Observable<int>(ShellNeighbours::current().networkBars.value());
  // With `bars` as the context object, the connection ends when `bars` is deleted, so the lambda
  // can't write to a dead object.
  QObject::connect(&ShellNeighbours::current().networkBars, &ObservableBase::changed, bars,
                   [bars] { bars->set(ShellNeighbours::current().networkBars.value()); });
  const QPointer<DesktopWindowService> service(&window);
  auto* host = new DesktopCallBubbleHost(
      *engine, *bars, *windows,
      CallBubbleMainWindow{.showAndFocus = [service] { if (service) service->showAndFocusWindow(); },
                           .setBubbleActive = [service](bool on) { if (service) service->isCallBubbleActive.set(on); },
                           .openSheetAfterNextFrame = openSheet},
      WindowChannels::instance(), &window);
  // The host needs these three in its constructor, so they can become its children only now. Qt
  // deletes children in the QObject destructor, after the host's own destructor has run, so the
  // references it was given stay valid until then.
  engine->setParent(host);
  windows->setParent(host);
  bars->setParent(host);
  // Quitting closes the bubble first.
  window.closeCallBubble = [host = QPointer<DesktopCallBubbleHost>(host)] { return closeBubble(host); };
  DesktopCallBubbleCoordinator::start(*host);
}

}  // namespace tolvane
