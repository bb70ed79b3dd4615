/*
 * Lays out the dialing column in a scroll area and fits its parts to the viewport height. The
 * constructor adds the items in a fixed order, because relayout and rebuildKeypad find the gaps
 * and the keypad by their index in the column. A resize fetches metrics for the new height,
 * replaces the keypad if its sizes differ and adjusts the other widgets in place. Clicks and key
 * presses go to the controller, whose number, placing flag and call state decide which buttons are
 * enabled.
 */
#include "presentation/screens/dialer/dial_area.h"

#include "presentation/screens/dialer/dial_buttons.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/screens/dialer/number_display.h"
#include "presentation/screens/dialer/recent_dialer_contacts.h"
#include "presentation/widgets/dial_keypad.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {

DialArea::DialArea(DialerController& dialer, QWidget* parent) : QScrollArea(parent), dialer_(dialer) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
  viewport()->setAutoFillBackground(false);
  content_ = new QWidget;
  content_->setAutoFillBackground(false);
  auto* outer = new QHBoxLayout(content_);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QWidget;
  inner->setMaximumWidth(kMaxWidth);
  outer->addWidget(inner);
  column_ = new QVBoxLayout(inner);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // Shares the spare height with the stretch at the end, which centres the column vertically.
  column_->addStretch();
  contacts_ = new RecentDialerContacts(dialer_);
  auto* stripBox = new QHBoxLayout;
  stripBox->setContentsMargins(16, 0, 16, 0);
  stripBox->addWidget(contacts_);
  column_->addLayout(stripBox);
  number_ = new NumberDisplay(dialer_);
  column_->addWidget(number_);
  column_->addSpacing(0);  // gap, replaced by relayout
  column_->addSpacing(0);  // keypad slot
  column_->addSpacing(0);  // gap
  buttonRow_ = new QWidget;
  auto* row = new QHBoxLayout(buttonRow_);
  // Balances the backspace button: relayout gives both the same size, so the two equal stretches
  // put the call button in the middle of the row.
  spacer_ = new QWidget;
  row->addWidget(spacer_);
  row->addStretch();
  call_ = new RoundDialButton(RoundDialButton::Kind::Call);
  call_->setObjectName(QStringLiteral("callButton"));
  row->addWidget(call_);
  row->addStretch();
  backspace_ = new RoundDialButton(RoundDialButton::Kind::Backspace);
  backspace_->setObjectName(QStringLiteral("backspaceButton"));
  row->addWidget(backspace_);
  column_->addWidget(buttonRow_);
  column_->addStretch();
  setWidget(content_);

  connect(call_, &QAbstractButton::clicked, this, [this] { dialer_.makeCall(); });
  connect(backspace_, &QAbstractButton::clicked, this, [this] { dialer_.onBackspace(); });
  backspace_->onLongPress = [this] { dialer_.clearNumber(); };
  connect(&dialer_.phoneNumber, &ObservableBase::changed, this, &DialArea::refreshButtons);
  connect(&dialer_.isPlacingCall, &ObservableBase::changed, this, &DialArea::refreshButtons);
  connect(&dialer_.engine().callState(), &ObservableBase::changed, this, &DialArea::refreshButtons);
  // The first keypad needs sizes before the viewport has its real height; relayout then compares
  // the measured metrics with these.
  metrics_ = DialAreaMetrics::forHeight(620);
  rebuildKeypad();
  relayout();
  refreshButtons();
}

// Returns relayout's decision and not the widget's visibility, which is also false while a parent
// is hidden.
bool DialArea::showsContactStrip() const { return stripShown_; }

void DialArea::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  relayout();
}

void DialArea::relayout() {
  const DialAreaMetrics next = DialAreaMetrics::forHeight(viewport()->height());
  // The keypad receives its sizes in its constructor, so a change means building a new one; with
  // equal sizes the same widget stays through a resize.
  const bool keypadChanged = next.keypadShrink != metrics_.keypadShrink || next.keypadRowPadding != metrics_.keypadRowPadding;
  metrics_ = next;
  if (keypadChanged) rebuildKeypad();
  // The strip depends on the height of the whole window, while the metrics depend on the viewport
  // alone.
  stripShown_ = window() && window()->height() >= kContactStripMinWindowHeight;
  contacts_->setVisible(stripShown_);
  contacts_->setCompact(metrics_.density.compact);
  number_->setSizes(metrics_.numberFont, metrics_.captionGap);
  // The gaps around the keypad: items 3 and 5 of the column (after the stretch, the strip and the number).
  for (int index : {3, 5}) {
    if (QSpacerItem* gap = column_->itemAt(index)->spacerItem())
      gap->changeSize(0, metrics_.gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
  }
  call_->setDiameter(metrics_.callButton);
  backspace_->setDiameter(metrics_.backspaceButton);
  spacer_->setFixedSize(metrics_.backspaceButton, metrics_.backspaceButton);
  buttonRow_->layout()->setContentsMargins(metrics_.buttonRowPadding, 0, metrics_.buttonRowPadding, 0);
  // Changing a spacer's size does not notify its layout. Without this, the minimum height read
  // below could still come from the old gaps.
  column_->invalidate();
  // At least the area's height, so the column centres in it; taller when the column needs more, so it scrolls.
  content_->setMinimumHeight(std::max(viewport()->height(), content_->layout()->minimumSize().height()));
}

void DialArea::rebuildKeypad() {
  const int slot = 4;  // after the stretch, the strip, the number and the first gap
  if (keypad_) {
    column_->removeWidget(keypad_);
    delete keypad_;
  } else {
    // On the first call the slot holds the placeholder spacing; takeAt hands the item over, so it
    // must be deleted here.
    delete column_->takeAt(slot);
  }
  keypad_ = new DialKeypad([this](const QString& key) { dialer_.onKeyPressed(key); },
                           [this] { dialer_.onKeyPressed(QStringLiteral("+")); }, metrics_.keypadShrink,
                           metrics_.keypadRowPadding);
  // Going back into the same slot keeps the gap behind it at index 5, where relayout looks for it.
  column_->insertWidget(slot, keypad_);
}

void DialArea::refreshButtons() {
  // The two locks differ: while a call is connecting or ringing the call button is off, but the
  // number can still be erased. Backspace goes off once the call is established.
  call_->setEnabled(!dialer_.isCallButtonLocked());
  backspace_->setEnabled(!dialer_.phoneNumber.value().isEmpty() && !dialer_.isInCall());
}

}  // namespace tolvane
