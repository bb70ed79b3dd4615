/*
 * Builds the dialer tab as a column inside the call-history shell: the line field, the pull rows,
 * then the dial area. Key presses on the dial area or its number field go through one keyboard
 * filter to the controller. The line field is the one part replaced while the screen lives, each
 * time the controller's selected line changes.
 */
#include "presentation/screens/dialer/dialer_screen.h"

#include "presentation/navigation/routes.h"
#include "presentation/screens/conversations/call_history_shell.h"
#include "presentation/screens/dialer/dial_area.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/screens/dialer/dialer_keyboard.h"
#include "presentation/screens/dialer/number_display.h"
#include "presentation/screens/dialer/pull_call_rows.h"
#include "presentation/widgets/did_selector/did_selector_field.h"
#include "presentation/widgets/nav_appbar.h"
#include "presentation/widgets/registration_status_widget.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace tolvane {

DialerScreen::DialerScreen(DialerController& dialer, Options options, QWidget* parent)
    : QWidget(parent), dialer_(&dialer),
      lineSource_(options.lineSource ? *options.lineSource : DidSelectorSource::fromAuth()) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  appBar_ = new NavAppbar({.onMenuTap = std::move(options.onMenuTap),
                           .onProfileTap = [] { goTo(Routes::profile); },
                           .trailing = new RegistrationStatusWidget(dialer.engine().registrationStatus())});
  page->addWidget(appBar_);

  auto* body = new QWidget;
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The rows take their height first; the dial area's density follows from what is left below them.
  pullRows_ = new PullCallRows(dialer);
  column_->addWidget(pullRows_);
  dialArea_ = new DialArea(dialer);
  column_->addWidget(dialArea_, 1);
  shell_ = new DesktopCallHistoryShell(body);
  page->addWidget(shell_, 1);

  // The dial area takes the keys; the number field passes its own on first.
  dialArea_->setFocusPolicy(Qt::StrongFocus);
  // The filter's constructor already watches its parent, the dial area, so only the number field
  // needs a separate `watch`.
  keyboard_ = new DialerKeyboard(dialer, dialArea_);
  keyboard_->watch(dialArea_->numberDisplay()->field());

  connect(&dialer.selectedDid, &ObservableBase::changed, this, &DialerScreen::rebuildLineField);
  // The signal reports only later changes, so a line selected before the screen was built needs
  // this first call.
  rebuildLineField();
}

void DialerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus is set at each show, so typing dials without a click first.
  dialArea_->numberDisplay()->field()->setFocus(Qt::OtherFocusReason);
}

void DialerScreen::rebuildLineField() {
  delete lineField_;
  // Cleared before the early return below, so that with no line selected `lineField()` gives null
  // and the next rebuild deletes nothing twice.
  lineField_ = nullptr;
  if (!dialer_ || !dialer_->selectedDid.value()) return;
  // The callback holds a guarded copy instead of `this`, so a choice arriving after the controller
  // is gone does nothing.
  QPointer<DialerController> dialer = dialer_;
  lineField_ = new DidSelectorField(*dialer_->selectedDid.value(),
                                    [dialer](DidModel line) {
                                      if (dialer) dialer->selectDid(std::move(line));
                                    },
                                    DidSelectorMode{.faxScreen = false, .offerFaxOnlyLines = true}, lineSource_);
  // Index 0 puts each new field back above the pull rows, which the constructor added first;
  // appending would drop it below the dial area.
  column_->insertWidget(0, lineField_);
}

}  // namespace tolvane
