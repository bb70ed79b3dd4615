/*
 * Turns the dialer's pull state into row looks and keeps one widget per call id in step with them.
 * Each watched change leads to rebuild(), which reuses the rows of calls still listed, adds and
 * removes the others and animates the block to its new height. The rows sit in an inner content
 * widget that has its full height from the start, so the growing block uncovers it from the top.
 */
#include "presentation/screens/dialer/pull_call_rows.h"

#include "models/contact_phone_utils.h"
#include "presentation/screens/dialer/dialer_controller.h"
#include "presentation/widgets/tween.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tolvane {

// Compares trimmed texts first: a call named "204" with the number " 204 " gets no second line. A
// missing or blank number gets none either.
bool pullRowShowsNumber(const QString& name, const std::optional<QString>& number) {
  const QString shown = number.value_or(QString()).trimmed();
  if (shown.isEmpty() || shown == name.trimmed()) return false;
  // Two texts without digits are the same "number" to the matcher, yet a name tells nothing of such a number.
  return normalizedPhoneDigits(shown).isEmpty() || !phoneNumberMatches(shown, name);
}

QList<PullRowLook> pullRowLooks(const DialerController& dialer) {
  QList<PullRowLook> looks;
  // While pulling is blocked the list is empty, so the block closes instead of showing disabled
  // rows.
  if (dialer.isPullBlocked()) return looks;
  const bool pulling = dialer.isPullingCall();
  const std::optional<QString> pullingId = dialer.pullingCallId();
  for (const RemoteDeviceCall& call : dialer.pullableCalls().value()) {
    const QString name = dialer.pullDisplayName(call);
    // One running pull disables every row, but only its own row spins: with calls A, B and C and B
    // being pulled, all three are dimmed and B shows the spinner.
    looks << PullRowLook{.callId = call.id,
                         .name = name,
                         .number = pullRowShowsNumber(name, call.number) ? call.number : std::nullopt,
                         .pulling = pulling && pullingId == call.id,
                         .enabled = !pulling};
  }
  return looks;
}

PullCallRows::PullCallRows(DialerController& dialer, QWidget* parent) : QWidget(parent), dialer_(&dialer) {
  setObjectName(QStringLiteral("pullCallRows"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  content_ = new QWidget(this);
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(16, 8, 16, 8);
  column_->setSpacing(8);
  height_ = new Tween(0, 220, QEasingCurve::OutCubic, [this](double h) {
    setFixedHeight(qRound(h));
    placeContent();
  }, this);
  // The block starts closed, so calls already present when the screen is built open it with the
  // same animation as later ones.
  setFixedHeight(0);

  const DialerEngine& engine = dialer.engine();
  for (const ObservableBase* source : std::initializer_list<const ObservableBase*>{
           &engine.pullableCalls(), &engine.isPullingCall(), &engine.pullingCallId(), &engine.hasIncomingCall(),
           &engine.anyLaneInCall(), &engine.callState(), &dialer.isPlacingCall})
    connect(source, &ObservableBase::changed, this, &PullCallRows::rebuild);
  rebuild();
}

QList<PullCallRow*> PullCallRows::rows() const { return order_; }

int PullCallRows::targetHeight() const { return qRound(height_->target()); }

QSize PullCallRows::sizeHint() const { return {content_->sizeHint().width(), height()}; }

// The empty case is separate because the column's margins alone would still give 16 pixels.
int PullCallRows::contentHeight(int width) const {
  return order_.isEmpty() ? 0 : column_->totalHeightForWidth(width);
}

void PullCallRows::rebuild() {
  const QList<PullRowLook> looks = dialer_ ? pullRowLooks(*dialer_) : QList<PullRowLook>{};
  QHash<QString, PullCallRow*> kept;
  QList<PullCallRow*> order;
  // The rows' callbacks hold this guarded pointer, so a press after the controller is gone does
  // nothing.
  QPointer<DialerController> dialer = dialer_;
  for (const PullRowLook& look : looks) {
    // Taking each reused row out of the old map leaves there exactly the rows whose calls are no
    // longer listed.
    PullCallRow* row = rowsById_.take(look.callId);
    if (row) {
      row->setLook(look);
    } else {
      row = new PullCallRow(look, [dialer](const QString& callId) {
        if (dialer) dialer->pullCall(callId);
      }, content_);
      row->enter();
    }
    kept.insert(look.callId, row);
    order << row;
  }
  // A row may go while its own button's press is still being handled.
  for (PullCallRow* gone : std::as_const(rowsById_)) {
    gone->hide();
    gone->deleteLater();
  }
  rowsById_ = kept;
  order_ = order;
  while (column_->count() > 0) delete column_->takeAt(0);
  // Emptying the column deleted only its layout items; the row widgets still belong to content_.
  // Adding them all again gives the engine's order even when kept rows changed places.
  for (PullCallRow* row : order_) {
    column_->addWidget(row);
    row->show();
  }
  content_->setVisible(!order_.isEmpty());
  height_->to(contentHeight(width()));
  placeContent();
}

bool PullCallRows::event(QEvent* event) {
  // A row's needs changed without the list changing (its text rewrapped): the block grows or shrinks to it.
  if (event->type() == QEvent::LayoutRequest) {
    height_->to(contentHeight(width()));
    placeContent();
  }
  return QWidget::event(event);
}

void PullCallRows::resizeEvent(QResizeEvent*) {
  placeContent();
  // A new width wraps the names anew: the block follows without animating.
  const int wanted = contentHeight(width());
  // Jumps only when the height is at rest. A running animation also resizes the block at each
  // step, and jumping then would cut it short.
  if (wanted != targetHeight() && height_->value() == height_->target()) height_->jump(wanted);
}

void PullCallRows::placeContent() { content_->setGeometry(0, 0, width(), contentHeight(width())); }

}  // namespace tolvane
