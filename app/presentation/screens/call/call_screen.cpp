/*
 * Shows one of three stacked pages for the current call and keeps it in step with the engine.
 * Changes of the call state, the offer or the speaker run refresh, which asks the controller for
 * the mode, updates the chosen view and brings it to the front. Microphone levels take a shorter
 * path straight to the active view.
 */
#include "presentation/screens/call/call_screen.h"

#include "presentation/navigation/navigator.h"
#include "presentation/screens/call/active_call_view.h"
#include "presentation/screens/call/call_controller.h"
#include "presentation/screens/call/incoming_call_ringing_view.h"
#include "presentation/theme/palette.h"

#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolvane {

CallScreen::CallScreen(CallController& controller, QWidget* parent) : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("CallScreen"));
  // A plain QWidget subclass paints its style sheet background only with this attribute; the
  // object name above is what the #CallScreen selector matches.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#CallScreen { background: %1; }").arg(palette::argb(0xFF0A1520).name()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);

  ringing_ = new IncomingCallRingingView(controller, stack_);
  activeScroll_ = new QScrollArea(stack_);
  activeScroll_->setFrameShape(QFrame::NoFrame);
  activeScroll_->setWidgetResizable(true);
  activeScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  activeScroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  active_ = new ActiveCallView(controller);
  // The scroll area takes ownership of the view, which was created without a parent.
  activeScroll_->setWidget(active_);
  empty_ = new QWidget(stack_);
  empty_->setObjectName(QStringLiteral("CallEmptyView"));
  stack_->addWidget(ringing_);
  stack_->addWidget(activeScroll_);
  stack_->addWidget(empty_);

  const CallEngine& engine = controller.engine();
  for (const ObservableBase* source :
       std::initializer_list<const ObservableBase*>{&engine.callState(), &engine.incoming(), &engine.isSpeakerOn()})
    watch(source, this, [this] { refresh(); });
  watch(&engine.micLevel(), this, [this] {
    // Levels skip the full refresh and are dropped while another page is in front.
    if (stack_->currentWidget() == activeScroll_) active_->showMicLevel();
  });
  refresh();
}

// The stack holds the scroll area, so callers get the view inside it instead of the wrapper.
QWidget* CallScreen::shownView() const {
  QWidget* current = stack_->currentWidget();
  return current == activeScroll_ ? active_ : current;
}

void CallScreen::refresh() {
  Navigator::setBlocksBack(this, !controller_.canMinimizeCall());
  switch (controller_.mode().view) {
    case CallView::Ringing:
      // The view is filled before it comes to the front, so it never appears with the previous
      // call's content.
      ringing_->refresh();
      stack_->setCurrentWidget(ringing_);
      break;
    case CallView::Active:
      active_->refresh();
      stack_->setCurrentWidget(activeScroll_);
      break;
    case CallView::Empty:
      stack_->setCurrentWidget(empty_);
      break;
  }
}

void CallScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  active_->setAvailableHeight(event->size().height());
}

}  // namespace tolvane
