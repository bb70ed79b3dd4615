/*
 * Stacks the in-call widgets in one column and keeps them in step with the CallController. The
 * constructor puts a spacer between the blocks, applyDensity sizes those spacers for the window
 * height, and refresh copies the controller's current state into the widgets. Button presses go
 * the other way, through lambdas that call the controller or open a sheet. Nothing here subscribes
 * to the controller, so the owner must call refresh or showMicLevel after a change.
 */
#include "presentation/screens/call/active_call_view.h"

#include "core/locales/translate.h"
#include "presentation/screens/call/call_control_sheets.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/screens/call/minimize_button.h"
#include "presentation/screens/call/call_controls.h"
#include "presentation/screens/call/caller_info.h"
#include "presentation/screens/call/hangup_button.h"
#include "presentation/widgets/waiting_call_banner.h"

#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace tolvane {
namespace {

// Tight is tested before compact, so with both flags set the sizes are 72, 20 and 12; with neither
// they are 100, 28 and 24.
CallerInfoSizes callerSizes(DesktopDensity d) {
  return {.avatar = d.tight ? 72 : d.compact ? 84 : 100,
          .nameFont = d.tight ? 20 : d.compact ? 24 : 28,
          .avatarGap = d.compact ? 12 : 24};
}

// A changed spacer takes effect only once its layout is invalidated, which applyDensity does at
// its end.
void setGap(QSpacerItem* gap, int fixed) { gap->changeSize(0, fixed, QSizePolicy::Minimum, QSizePolicy::Fixed); }
void setFlexible(QSpacerItem* gap) { gap->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding); }

}  // namespace

ActiveCallView::ActiveCallView(CallController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("ActiveCallView"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(12, 8, 12, 0);
  column_->setSpacing(0);

  back_ = makeMinimizeButton(controller_, this);
  column_->addWidget(back_, 0, Qt::AlignLeft);
  backGap_ = new QSpacerItem(0, 0);
  column_->addSpacerItem(backGap_);

  banner_ = new WaitingCallBanner([this] { controller_.rejectWaitingCall(); }, false, this);
  column_->addWidget(banner_);
  aboveCaller_ = new QSpacerItem(0, 0);
  column_->addSpacerItem(aboveCaller_);

  caller_ = new CallerInfo(callerSizes({}), this);
  column_->addWidget(caller_);
  aboveControls_ = new QSpacerItem(0, 0);
  column_->addSpacerItem(aboveControls_);

  CallControlActions actions{
      .mute = [this] { controller_.toggleMute(); },
      .hold = [this] { controller_.toggleHold(); },
      .transfer = [this] { showTransferTypeSheet(controller_); },
      .keypad = [this] { showDtmfKeypadSheet(controller_); },
      .transcription = [this] { showVoiceTranscriptionSheet(controller_); },
      .speaker = [this] { controller_.toggleSpeaker(); },
  };
  controls_ = new CallControls(std::move(actions), false, true, this);
  column_->addWidget(controls_);
  aboveHangup_ = new QSpacerItem(0, 0);
  column_->addSpacerItem(aboveHangup_);

  // The mode is read at the click, not when the button is built: while an action is queued the
  // press rejects the call, otherwise it hangs up.
  hangup_ = new HangupButton(
      [this] {
        if (controller_.mode().actionQueued)
          controller_.rejectCall();
        else
          controller_.hangup();
      },
      this);
  column_->addWidget(hangup_, 0, Qt::AlignHCenter);
  bottomGap_ = new QSpacerItem(0, 0);
  column_->addSpacerItem(bottomGap_);
  // Must come last: applyDensity dereferences the caller block and all five spacers.
  applyDensity(DesktopDensity::fromHeight(height()));
}

void ActiveCallView::applyDensity(DesktopDensity d) {
  density_ = d;
  caller_->setSizes(callerSizes(d));
  // A hidden back button takes no room in the layout, so this gap stands in for it: 32 or 48
  // pixels without the button, 0 with it.
  setGap(backGap_, controller_.canMinimizeCall() ? 0 : (d.compact ? 32 : 48));
  setGap(bottomGap_, d.compact ? 24 : 48);
  if (d.compact) {
    setGap(aboveCaller_, 12);
    setGap(aboveControls_, 16);
    setGap(aboveHangup_, 16);
  } else {
    for (QSpacerItem* gap : {aboveCaller_, aboveControls_, aboveHangup_}) setFlexible(gap);
  }
  // In the roomy layout spare height is split 2:2:1, so 100 spare pixels go 40 above the caller,
  // 40 above the controls and 20 above the hang-up button. Compact resets the factors to 0, since
  // its gaps are fixed.
  const int callerIndex = column_->indexOf(aboveCaller_);
  column_->setStretch(callerIndex, d.compact ? 0 : 2);
  column_->setStretch(column_->indexOf(aboveControls_), d.compact ? 0 : 2);
  column_->setStretch(column_->indexOf(aboveHangup_), d.compact ? 0 : 1);
  column_->invalidate();
}

// The gaps are recomputed only when the density class changes, but the minimum height follows
// every call, so the flexible gaps can fill the page.
void ActiveCallView::setAvailableHeight(int height) {
  const DesktopDensity next = DesktopDensity::fromHeight(height);
  if (next != density_) applyDensity(next);
  setMinimumHeight(height);
}

void ActiveCallView::refresh() {
  const CallScreenMode mode = controller_.mode();
  const AppCallState& state = controller_.callState();
  const IncomingCallOffer& offer = controller_.incoming();

  back_->setVisible(controller_.canMinimizeCall());
  // Reapplied even at an unchanged density, because the gap under the back button depends on
  // canMinimizeCall, which may have just changed.
  applyDensity(density_);
  banner_->setVisible(mode.waiting);
  if (mode.waiting) banner_->setCaller(offer.callerDisplay, offer.callerNumber);

  // Also guards the dereference below: a conference without a remote number falls back to the
  // controller's display name.
  const bool conferenceNumber = mode.conference && state.remoteNumber;
  const QString name = conferenceNumber ? *state.remoteNumber : controller_.remoteDisplay();
  const std::optional<QString> second =
      mode.conference ? std::optional<QString>(translate(QStringLiteral("Conference"))) : controller_.remoteNumber();
  QString status = controller_.statusText();
  // A queued answer or decline replaces the controller's status text; if both were set, answering
  // would win.
  if (offer.isAnsweringQueued())
    status = translate(QStringLiteral("Connecting..."));
  else if (offer.isDecliningQueued())
    status = translate(QStringLiteral("Disconnecting..."));
  const auto from = state.isOutgoing() ? controller_.engine().outboundFromHeading() : std::nullopt;
  caller_->setContent(name, second, status, from);

  controls_->setState(state.isMuted, state.isOnHold, controller_.engine().isSpeakerOn().value(), micLevel());
}

void ActiveCallView::showMicLevel() { controls_->setMicLevel(micLevel()); }

// A muted or held call shows 0 whatever the engine measures, so the meter rests while the
// microphone is not heard.
double ActiveCallView::micLevel() const {
  const AppCallState& state = controller_.callState();
  return !state.isMuted && !state.isOnHold ? controller_.engine().micLevel().value() : 0.0;
}

}  // namespace tolvane
