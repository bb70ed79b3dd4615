/*
 * Shows a notice as a card inside a layer in the main overlay, with one shared ToastState
 * describing the toast on screen. Toast::show clears the old toast, inserts a new layer, stores
 * its close operation in binding and starts the timer. The timer, the close button and Toast::hide
 * go through dismiss, which plays the exit slide and ends in removeEntry; a completed swipe,
 * Toast::clear and a replacement reach removeEntry without that slide. Toasts are numbered, and
 * callbacks carrying an older number are ignored.
 */
#include "presentation/widgets/toast.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/clock.h"
#include "presentation/navigation/motion.h"
#include "presentation/navigation/overlay.h"
#include "presentation/theme/field_decoration.h"
#include "presentation/theme/icons.h"
#include "presentation/theme/palette.h"
#include "presentation/widgets/elided_label.h"

namespace tolvane {
namespace {

QColor accentOf(ToastVariant v) {
  switch (v) {
    case ToastVariant::warning:
      return palette::warning();
    case ToastVariant::success:
      return palette::success();
    case ToastVariant::normal:
      return palette::info();
  }
  return palette::info();
}

char32_t iconOf(ToastVariant v) {
  switch (v) {
    case ToastVariant::warning:
      return icons::error;
    case ToastVariant::success:
      return icons::checkCircle;
    case ToastVariant::normal:
      return icons::info;
  }
  return icons::info;
}

constexpr int kShadowRoom = 12;  // room around the card for its shadow

// The card: gradient face, accent stripe on the left, icon, texts, close button, and a progress line.
class ToastCard : public QWidget {
 public:
  ToastCard(const Toast::Snapshot& toast, std::function<void()> onDismiss, QWidget* parent)
      : QWidget(parent), accent_(accentOf(toast.variant)), durationMs_(toast.durationMs) {
    setObjectName(QStringLiteral("ToastCard"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);

    auto* icon = new QWidget(this);
    icon->setFixedSize(36, 36);
    // The card paints the icon itself in eventFilter, which spares a widget class for it.
    icon->installEventFilter(this);
    iconWidget_ = icon;
    // A lone title sits level with the icon; with a message the row aligns at the top.
    const Qt::Alignment align = toast.message.isEmpty() ? Qt::AlignVCenter : Qt::AlignTop;
    row->addWidget(icon, 0, align);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new ElidedLabel(toast.title, 2, this);
    title->setObjectName(QStringLiteral("ToastTitle"));
    title->setFont(themeFont(14, 600));
    title->setColor(palette::white());
    texts->addWidget(title);
    if (!toast.message.isEmpty()) {
      auto* message = new ElidedLabel(toast.message, 3, this);
      message->setObjectName(QStringLiteral("ToastMessage"));
      message->setFont(themeFont(12.5));
      message->setColor(palette::withOpacity(palette::white(), 0.62));
      texts->addWidget(message);
    }
    row->addLayout(texts, 1);
    if (toast.message.isEmpty()) row->setAlignment(texts, Qt::AlignVCenter);

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("ToastClose"));
    close->setToolTip(QStringLiteral("Dismiss"));
    close->setAutoRaise(true);
    close->setIcon(icons::icon(icons::close, palette::withOpacity(palette::white(), 0.8), 18));
    close->setIconSize(QSize(18, 18));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 14px; padding: 5px; background: transparent; }"
                       "QToolButton:hover { background: rgba(255,255,255,25); }"));
    connect(close, &QToolButton::clicked, this, [onDismiss] { onDismiss(); });
    row->addWidget(close, 0, align);

    startedAt_ = Clock::current().elapsedMs();
    // Repaints about 30 times a second so the progress line shrinks smoothly. A sticky toast has
    // no line to move, and with motion off the line changes only when something else causes a
    // repaint.
    if (durationMs_ && motion::enabled()) {
      auto* ticker = new QTimer(this);
      ticker->setInterval(33);
      connect(ticker, &QTimer::timeout, this, qOverload<>(&QWidget::update));
      ticker->start();
    }
  }

  // Width fraction of the progress line: 1 − elapsed fraction, kept within 0 and 1.
  double progress() const {
    // With 4200 ms and 1050 ms elapsed the result is 1 − 0.25 = 0.75. A missing or non-positive
    // duration returns 0 before the division.
    if (!durationMs_ || *durationMs_ <= 0) return 0;
    const double elapsed = double(Clock::current().elapsedMs() - startedAt_) / *durationMs_;
    return std::clamp(1.0 - elapsed, 0.0, 1.0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline wholly inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 16, 16);
    QLinearGradient face(r.topLeft(), r.bottomRight());
    face.setColorAt(0, palette::argb(0xFF1A2C44));
    face.setColorAt(1, palette::argb(0xFF0E1627));
    p.fillPath(shape, face);
    p.save();
    // Clipping makes the stripe and the progress line follow the rounded corners.
    p.setClipPath(shape);
    p.fillRect(QRectF(0, 0, 3.5, height()), accent_);
    if (durationMs_) {
      p.fillRect(QRectF(0, height() - 2.5, width() * progress(), 2.5), palette::withOpacity(accent_, 0.9));
    }
    p.restore();
    // Drawn after restore, because the clip would cut off the outer half of the outline.
    p.setPen(QPen(palette::withOpacity(palette::white(), 0.08), 1));
    p.drawPath(shape);
  }

  // Returning true for the icon's paint event stops the plain widget from handling it as well;
  // other events take the normal path.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == iconWidget_ && event->type() == QEvent::Paint) {
      QPainter p(iconWidget_);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(palette::withOpacity(accent_, 0.16));
      p.drawEllipse(QRectF(0, 0, 36, 36));
      p.setFont(icons::font(22));
      p.setPen(accent_);
      p.drawText(QRect(0, 0, 36, 36), Qt::AlignCenter, icons::glyph(icon_));
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }

 public:
  // Assigned by ToastLayer right after construction, before the first paint; the default stands
  // only until then.
  char32_t icon_ = icons::info;

 private:
  QColor accent_;
  std::optional<int> durationMs_;
  qint64 startedAt_ = 0;
  QWidget* iconWidget_ = nullptr;
};

// The toast layer: holds the card, slides it in and out, and lets it be swiped aside.
class ToastLayer : public QWidget {
 public:
  ToastLayer(const Toast::Snapshot& toast, std::function<void()> onDismiss, std::function<void()> onRemove)
      : onRemove_(std::move(onRemove)) {
    setObjectName(QStringLiteral("ToastLayer"));
    card_ = new ToastCard(toast, std::move(onDismiss), this);
    card_->icon_ = iconOf(toast.variant);
    auto* shadow = new QGraphicsDropShadowEffect(card_);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(palette::withOpacity(accentOf(toast.variant), 0.25));
    card_->setGraphicsEffect(shadow);
    // The card's height depends on how its texts wrap, so the layer must offer height-for-width to
    // be sized correctly.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMaximumWidth(400 + 2 * kShadowRoom);
  }

  ToastCard* card() const { return card_; }

  bool hasHeightForWidth() const override { return true; }
  // The card is measured without the shadow room: a 400 px layer gives it 376 px, and 24 px are
  // added back to its height.
  int heightForWidth(int w) const override { return card_->heightForWidth(w - 2 * kShadowRoom) + 2 * kShadowRoom; }
  QSize sizeHint() const override { return {400, heightForWidth(400)}; }

  void animateIn() {
    placeCard(0);
    if (!motion::enabled()) return;
    run(-1.15, 0.0, 280, QEasingCurve::OutCubic, {});
  }

  // The animated exit; removal follows when it has finished and the layer is still there.
  void animateOut() {
    // Once an exit has begun, a second request, such as the timer firing after a click on the
    // close button, must not restart it.
    if (closing_) return;
    closing_ = true;
    // The layer may be destroyed before the animation ends, so the removal checks a guarded
    // pointer.
    QPointer<ToastLayer> self(this);
    auto remove = [self] {
      if (self && self->onRemove_) self->onRemove_();
    };
    if (!motion::enabled()) {
      remove();
      return;
    }
    // Starts from the current slide_, so a toast dismissed during its entrance turns back from
    // where it is without a jump.
    run(slide_, -1.15, 280, QEasingCurve::InCubic, remove);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { placeCard(slide_); }

  void mousePressEvent(QMouseEvent* event) override {
    // A press on the transparent shadow margin is ignored, which lets it pass on to the parent
    // instead of starting a swipe.
    if (!card_->geometry().contains(event->position().toPoint())) return event->ignore();
    dragFrom_ = event->position().x();
    dragging_ = true;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!dragging_) return;
    swipe_ = event->position().x() - dragFrom_;
    placeCard(slide_);
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (!dragging_) return;
    dragging_ = false;
    // A card 376 px wide must be dragged more than 131.6 px, in either direction, to count as
    // swiped away.
    if (std::abs(swipe_) > card_->width() * 0.35) {
      // A completed swipe removes the toast without the slide-up exit.
      closing_ = true;
      QPointer<ToastLayer> self(this);
      const double target = swipe_ > 0 ? width() : -width();
      auto finish = [self] {
        if (self && self->onRemove_) self->onRemove_();
      };
      if (!motion::enabled()) return finish();
      auto* animation = new QPropertyAnimation(this);
      animation->setDuration(200);
      animation->setStartValue(swipe_);
      animation->setEndValue(target);
      connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        swipe_ = v.toDouble();
        placeCard(slide_);
      });
      connect(animation, &QAbstractAnimation::finished, this, finish);
      animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
      // Too short a drag puts the card back at once, keeping whatever slide position it has.
      swipe_ = 0;
      placeCard(slide_);
    }
  }

 private:
  // Combines both offsets: swipe_ in pixels, and slide in units of card height plus shadow room,
  // with 0 at rest. For a 60 px card, −1.15 gives int(−82.8) = −82 and a top of −70, so the bottom
  // edge lies 10 px above the layer.
  void placeCard(double slide) {
    slide_ = slide;
    const int w = width() - 2 * kShadowRoom;
    const int h = card_->heightForWidth(w);
    card_->setGeometry(kShadowRoom + int(swipe_), kShadowRoom + int(slide * (h + kShadowRoom)), w, h);
  }

  // Only one slide runs at a time, since two would fight over slide_. Each animation deletes
  // itself when it stops, which is why motion_ is a QPointer that falls back to null.
  void run(double from, double to, int ms, QEasingCurve curve, std::function<void()> done) {
    if (motion_) motion_->stop();
    motion_ = new QVariantAnimation(this);
    motion_->setStartValue(from);
    motion_->setEndValue(to);
    motion_->setDuration(ms);
    motion_->setEasingCurve(curve);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { placeCard(v.toDouble()); });
    if (done) connect(motion_, &QAbstractAnimation::finished, this, done);
    motion_->start(QAbstractAnimation::DeleteWhenStopped);
  }

  ToastCard* card_;
  std::function<void()> onRemove_;
  QPointer<QVariantAnimation> motion_;
  double slide_ = 0;
  double swipe_ = 0;
  double dragFrom_ = 0;
  bool dragging_ = false;
  // Set when an exit or a completed swipe begins and never reset; a new toast gets a new layer.
  bool closing_ = false;
};

// The state of the one toast. The counter holds the newest number and is never reset, so a late
// callback from an earlier toast cannot match it.
struct ToastState {
  int counter = 0;
  OverlayHandle entry;
  ClockTimer timer;
  // The close operation of the layer on screen; empty until the layer exists or after it was detached.
  std::function<void()> binding;
  // Empty for an untagged toast, which hideTag therefore cannot match.
  QString tag;
  std::optional<Toast::Snapshot> shown;
  QPointer<ToastLayer> layer;
};

ToastState& state() {
  static ToastState s;
  return s;
}

// Tears the toast down without animation. A number limits this to the toast that asked; nullopt
// removes whichever is there.
void removeEntry(std::optional<int> id) {
  ToastState& s = state();
  if (id && *id != s.counter) return;
  s.timer.stop();
  s.tag.clear();
  s.binding = nullptr;
  // The handle is copied out and the state emptied before closing, so code that runs during close
  // already finds no current toast.
  OverlayHandle entry = s.entry;
  s.entry = {};
  s.shown.reset();
  s.layer = nullptr;
  entry.close();
}

// Requests from a replaced toast, or with nothing open, end here. Otherwise the timer stops first
// so it cannot fire during the exit; without a binding the entry is removed directly.
void dismiss(int id) {
  ToastState& s = state();
  if (id != s.counter || !s.entry.isOpen()) return;
  s.timer.stop();
  if (!s.binding) return removeEntry(id);
  s.binding();
}

}  // namespace

// Sticky wins over a requested time, and a requested time wins over the automatic one: a sticky
// toast with 1000 requested still gets none.
std::optional<int> Toast::durationFor(const QString& trimmedMessage, std::optional<int> requested, bool sticky) {
  if (sticky) return std::nullopt;
  if (requested) return requested;
  return trimmedMessage.isEmpty() ? 2800 : 4200;
}

void Toast::show(const QString& title, const QString& message, std::optional<int> durationMs, bool sticky,
                 const QString& tag, ToastVariant variant) {
  ToastState& s = state();
  const QString trimmed = message.trimmed();
  const std::optional<int> duration = durationFor(trimmed, durationMs, sticky);
  // The number is raised before the old toast goes, so its pending callbacks are stale from here
  // on. Removal must then pass nullopt, as the old number no longer matches.
  const int id = ++s.counter;
  removeEntry(std::nullopt);
  // Must follow removeEntry, which clears the tag.
  s.tag = tag;
  Overlay* overlay = Overlay::main();
  // Without a main overlay the earlier toast is already gone and no new one appears.
  if (!overlay) return;

  Snapshot snapshot{id, title, trimmed, variant, duration, tag};
  auto* layer = new ToastLayer(
      snapshot, [id] { dismiss(id); }, [id] { removeEntry(id); });
  s.shown = snapshot;
  s.layer = layer;
  // The margins give back the shadow room so that distances count from the visible card: the top
  // margin is 4 − 12 = −8, and the card's own 12 px inset brings it to 4.
  s.entry = overlay->insert(layer, {.placement = OverlayPlacement::TopCentre,
                                    .maxWidth = 400 + 2 * kShadowRoom,
                                    .margins = QMargins(16 - kShadowRoom, 4 - kShadowRoom, 16 - kShadowRoom, 0),
                                    .keptOverPages = true});
  // The binding lives in the shared state and can outlast the layer, so it holds only a weak
  // pointer.
  QPointer<ToastLayer> weak(layer);
  s.binding = [weak] {
    if (weak) weak->animateOut();
  };
  layer->animateIn();
  // The time includes the 280 ms entrance; the exit slide comes on top of it. A sticky toast
  // starts no timer.
  if (duration) s.timer.start(*duration, [id] { dismiss(id); });
}

// Carries no tag, so hideTag leaves an error on screen.
void Toast::error(const QString& title, const QString& message, std::optional<int> durationMs) {
  show(title, message, durationMs, false, {}, ToastVariant::warning);
}

void Toast::success(const QString& title, const QString& message, std::optional<int> durationMs, const QString& tag) {
  show(title, message, durationMs, false, tag, ToastVariant::success);
}

void Toast::info(const QString& title, const QString& message, bool sticky, const QString& tag) {
  show(title, message, std::nullopt, sticky, tag, ToastVariant::normal);
}

void Toast::clear() { removeEntry(std::nullopt); }

void Toast::hide() {
  dismiss(state().counter);
}

void Toast::hideTag(const QString& tag) {
  const ToastState& s = state();
  if (!s.tag.isEmpty() && s.tag == tag) hide();
}

// Still reports a toast that is sliding out, because the snapshot is dropped only in removeEntry.
std::optional<Toast::Snapshot> Toast::current() {
  const ToastState& s = state();
  if (!s.entry.isOpen()) return std::nullopt;
  return s.shown;
}

QWidget* Toast::currentCard() {
  const ToastState& s = state();
  return s.layer ? s.layer->card() : nullptr;
}

}  // namespace tolvane
