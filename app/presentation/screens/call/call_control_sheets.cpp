#include "presentation/screens/call/call_control_sheets.h"

#include "presentation/navigation/navigator.h"
#include "presentation/navigation/overlay.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/screens/call/dtmf_keypad.h"
#include "presentation/screens/call/hangup_button.h"
#include "presentation/widgets/sheet_frame.h"
#include "presentation/screens/call/transfer_call_sheet.h"
#include "presentation/screens/call/transfer_type_sheet.h"
#include "presentation/screens/call/voice_transcription_sheet.h"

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

QCoro::Task<> transferThenClose(QPointer<CallController> controller, OverlayHandle sheet, TransferAction action,
                                QString number) {
  if (!controller) co_return;
  const bool ok = co_await controller->initiateTransfer(number);
  // A consultation keeps the sheet: it turns into the second leg's card as the status advances.
  if (ok && action == TransferAction::Blind) sheet.close();
}

QCoro::Task<> conferenceThenClose(QPointer<CallController> controller, OverlayHandle sheet) {
  if (!controller) co_return;
  const bool ok = co_await controller->makeConference();
  if (ok) sheet.close();
}

// A sheet over the page's controller goes with it.
void closeWithController(CallController& controller, const OverlayHandle& sheet) {
  QObject::connect(&controller, &QObject::destroyed, sheet.content(), [sheet] { sheet.close(); });
}

TransferCallInputs transferInputs(const CallController& controller) {
  const AppCallState& state = controller.callState();
  return {.status = state.transferStatus,
          .target = state.transferTarget,
          .elapsedSeconds = controller.transferCallDurationSeconds.value(),
          .registered = controller.isSipRegistered()};
}

}  // namespace

void showTransferTypeSheet(CallController& controller) {
  Overlay* overlay = Overlay::main();
  if (!overlay || controller.callState().status != CallStatus::Established) return;
  auto sheet = std::make_shared<OverlayHandle>();
  auto* content = new TransferTypeSheet([sheet, guard = QPointer<CallController>(&controller)](TransferAction action) {
    sheet->close();
    if (!guard) return;
    guard->onTransferTypeSelected(action);
    showTransferCallSheet(*guard, action);
  });
  *sheet = overlay->showSheet(content);
  closeWithController(controller, *sheet);
}

void showTransferCallSheet(CallController& controller, TransferAction action) {
  Overlay* overlay = Overlay::main();
  if (!overlay) return;
  const QPointer<CallController> guard(&controller);
  auto handle = std::make_shared<OverlayHandle>();
  auto closeSheet = [handle] { handle->close(); };
  TransferCallActions actions{
      .blockReason = [guard, action](const QString& number) -> std::optional<QString> {
        return guard ? guard->transferDialBlockingReason(number, action) : std::nullopt;
      },
      .onCancel =
          [guard, closeSheet] {
            closeSheet();
            if (guard) guard->clearTransferAction();
          },
      .onTransfer = [guard, handle, action](const QString& number) { transferThenClose(guard, *handle, action, number); },
      .onComplete =
          [guard, closeSheet] {
            closeSheet();
            if (guard) guard->completeTransfer();
          },
      .onConference = [guard, handle] { conferenceThenClose(guard, *handle); },
      .onEndTransferCall =
          [guard, closeSheet] {
            closeSheet();
            if (guard) guard->cancelTransferCall();
          },
      .onDtmf =
          [guard](const QString& digit) {
            if (guard) guard->sendTransferDtmf(digit);
          },
  };
  auto* sheet = new TransferCallSheet(action, controller.engine().transferStartCountry(), std::move(actions));
  *handle = overlay->insert(sheet, {.placement = OverlayPlacement::Bottom,
                                    .modal = true,
                                    .barrierColor = QColor(0, 0, 0, 110),
                                    .dismissOnBarrierTap = false});
  closeWithController(controller, *handle);
  auto refresh = [sheet, guard, overlay = QPointer<Overlay>(overlay)] {
    if (!guard) return;
    sheet->setInputs(transferInputs(*guard));
    // The form changes height between the number entry and the second leg's card.
    if (overlay) overlay->relayout();
  };
  watch(&controller.engine().callState(), sheet, refresh);
  watch(&controller.engine().registration(), sheet, refresh);
  watch(&controller.transferCallDurationSeconds, sheet, refresh, /*runNow=*/true);
}

void showVoiceTranscriptionSheet(CallController& controller) {
  Overlay* overlay = Overlay::main();
  if (!overlay || controller.callState().status != CallStatus::Established) return;
  const QPointer<CallController> guard(&controller);
  controller.startVoiceTranscription();
  auto handle = std::make_shared<OverlayHandle>();
  // The close button only closes: the session stops with the sheet, below.
  auto* sheet = new VoiceTranscriptionSheet(controller, [handle] { handle->close(); });
  *handle = overlay->showSheet(sheet);
  closeWithController(controller, *handle);
  if (QWidget* window = sheet->parentWidget()) {
    sheet->setWindowHeight(window->height());
    overlay->relayout();
  }
  // However the sheet closes, the session stops with it.
  QObject::connect(sheet, &QObject::destroyed, &controller, [guard] {
    if (guard) guard->stopVoiceTranscription();
  });
}

namespace {
constexpr int kKeypadClearanceAboveHangup = 12;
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
  // Opaque: it lies over the lower controls, which must not show through it.
  styleAsBottomSheet(keypad, QStringLiteral("DtmfKeypad"));
  // It ends above the hang-up button, which stays in reach: a keypad key where the hang-up button was is
  // pressed by whoever reaches for it to end the call. Not modal, so that the button takes its click; any
  // click outside the sheet closes it, as a tap on a barrier would.
  auto handle = std::make_shared<OverlayHandle>();
  int bottomClear = 0;
  if (QWidget* host = overlay->host()) {
    for (HangupButton* hangup : host->findChildren<HangupButton*>()) {
      if (!hangup->isVisibleTo(host)) continue;
      const int top = hangup->mapTo(host, QPoint(0, 0)).y();
      bottomClear = std::max(bottomClear, host->height() - top + kKeypadClearanceAboveHangup);
    }
  }
  *handle = overlay->insert(keypad, {.placement = OverlayPlacement::Bottom,
                                     .margins = QMargins(0, 0, 0, bottomClear),
                                     .onOutsideTap = [handle] { handle->close(); }});
  const OverlayHandle sheet = *handle;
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
