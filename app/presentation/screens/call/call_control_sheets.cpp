#include "presentation/screens/call/call_control_sheets.h"

#include "core/navigation/navigator.h"
#include "core/navigation/overlay.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/screens/call/dtmf_keypad.h"
#include "presentation/theme/palette.h"

#include <QPushButton>
#include <QPointer>

namespace tolvane {
namespace {

bool sheetMustClose(const CallController& controller) {
  const AppCallState& state = controller.callState();
  const bool newCallRinging =
      controller.incoming().isIncomingCall && state.isIncoming() && state.status == CallStatus::Ringing;
  return newCallRinging || state.status == CallStatus::Ended || state.status == CallStatus::Failed;
}

}  // namespace

void showDtmfKeypadSheet(CallController& controller) {
  Overlay* overlay = Overlay::main();
  if (controller.isKeypadOpen.value() || !overlay) return;
  controller.openKeypad();
  auto* keypad = new DtmfKeypad(
      [guard = QPointer<CallController>(&controller)](const QString& digit) {
        if (guard) guard->sendDtmf(digit);
      },
      {});
  keypad->setAutoFillBackground(true);
  keypad->setStyleSheet(QStringLiteral("#DtmfKeypad { background: %1; }").arg(palette::background().name()));
  const OverlayHandle sheet = overlay->showSheet(keypad);
  QObject::connect(keypad->hideButton(), &QAbstractButton::clicked, keypad, [sheet] { sheet.close(); });
  // The sheet's widgets go when it closes, however it was closed; a waiter on its completion would stay
  // suspended for good when the window went first.
  QObject::connect(keypad, &QObject::destroyed, &controller, [guard = QPointer<CallController>(&controller)] {
    if (guard) guard->closeKeypad();
  });

  auto refresh = [keypad, sheet, guard = QPointer<CallController>(&controller)] {
    if (!guard || !sheet.isOpen()) return;
    keypad->setDigits(guard->dtmfDigits.value());
    if (!sheetMustClose(*guard)) return;
    auto close = [sheet] { sheet.close(); };
    if (Navigator* nav = Navigator::main())
      nav->afterNextFrame(close);
    else
      QMetaObject::invokeMethod(keypad, close, Qt::QueuedConnection);
  };
  watch(&controller.dtmfDigits, keypad, refresh);
  watch(&controller.engine().callState(), keypad, refresh);
  watch(&controller.engine().incoming(), keypad, refresh, /*runNow=*/true);
}

}  // namespace tolvane
